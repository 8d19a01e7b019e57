// Runs a program with the fault injector (tests/support/fault_inject.c) loaded:
// a plan of which call fails and how, the environment that carries it, and what
// the processes of the run reported at their exit.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"

struct FaultPlan {
  std::string Calls = "all";  // comma list of call names, or "all"
  long Nth = 0;               // the counted call that fails; 0: count only
  std::string Errno = "EIO";  // errno name or number
  bool Persist = false;       // every counted call from the Nth on fails
  bool Short = false;         // a failing read or write moves half the bytes instead
  std::string Path;           // count only calls on paths containing this; "" for any
  int Signal = 0;             // raise this signal at the Nth call instead of failing it
  long SignalNth = 0;         // or at this call, while the Nth fails as planned
};

// One process of an injected run, as it reported itself at its exit.
struct FaultReportLine {
  std::string Program;    // the executable's file name
  long Calls = 0;         // counted calls of this process
  long Total = 0;         // counted calls of the whole run when it ended
  long Faults = 0;        // its calls that were made to fail
  long FirstFault = 0;    // the run's ordinal of its first failed call
  std::string FirstCall;  // that call's name
  std::string FirstPath;  // and the path it was on

  // How that call was failed: the errno, by name (EIO); whether it moved half
  // its bytes instead; and for a call that opens, what for: read, write,
  // readwrite, create, tmpfile or directory ("" for the other calls).
  std::string FirstErrno;
  bool FirstShort = false;
  std::string FirstKind;
  // The first 16 calls it failed, in order, each "name" or "name:kind".
  std::vector<std::string> FailedCalls;
};

struct FaultOutcome {
  long TotalCalls = 0;  // counted calls of every process of the run
  long Faults = 0;      // calls made to fail, in every process
  std::vector<FaultReportLine> Lines;
};

inline std::string FaultCounterFile(const ScratchDir& state) { return state.Path("fault-counter"); }
inline std::string FaultReportFile(const ScratchDir& state) { return state.Path("fault-report"); }

// Loads the injector into the run of `options` with `plan`. The count shared by
// the run's processes and their report go into `state`, a directory that is not
// the run's working directory; earlier ones there are discarded.
inline void InjectFaults(const FaultPlan& plan, const ScratchDir& state, RunOptions& options) {
  // The counter is made at its full size here: the program may run under a
  // file-size limit that would stop it from growing the file.
  WriteWholeFile(FaultCounterFile(state), std::string(16, '\0'));
  WriteWholeFile(FaultReportFile(state), "");
  options.Preload = FAULT_INJECT_LIB;
  options.Environment["FAULT_CALLS"] = plan.Calls;
  options.Environment["FAULT_NTH"] = std::to_string(plan.Nth);
  options.Environment["FAULT_ERRNO"] = plan.Errno;
  options.Environment["FAULT_PERSIST"] = plan.Persist ? "1" : "0";
  options.Environment["FAULT_SHORT"] = plan.Short ? "1" : "0";
  options.Environment["FAULT_PATH"] = plan.Path;
  options.Environment["FAULT_SIGNAL"] = plan.Signal == 0 ? "" : std::to_string(plan.Signal);
  options.Environment["FAULT_SIGNAL_NTH"] = std::to_string(plan.SignalNth);
  options.Environment["FAULT_COUNTER"] = FaultCounterFile(state);
  options.Environment["FAULT_REPORT"] = FaultReportFile(state);
}

// What the processes of the last injected run with `state` counted and reported.
inline FaultOutcome ReadFaultOutcome(const ScratchDir& state) {
  FaultOutcome outcome;
  const std::string counter = ReadWholeFile(FaultCounterFile(state));
  if (counter.size() >= 16) {
    uint64_t calls = 0, faults = 0;  // two native words, as the injector maps them
    std::memcpy(&calls, counter.data(), sizeof calls);
    std::memcpy(&faults, counter.data() + 8, sizeof faults);
    outcome.TotalCalls = static_cast<long>(calls);
    outcome.Faults = static_cast<long>(faults);
  }
  std::istringstream lines(ReadWholeFile(FaultReportFile(state)));
  std::string text;
  while (std::getline(lines, text)) {
    FaultReportLine line;
    // The path comes last and is the rest of the line, blanks and all.
    const auto pathAt = text.find(" path=");
    if (pathAt != std::string::npos) {
      line.FirstPath = text.substr(pathAt + 6);
      text.resize(pathAt);
    }
    std::istringstream fields(text);
    std::string field;
    while (fields >> field) {
      const auto equals = field.find('=');
      if (equals == std::string::npos) continue;
      const std::string name = field.substr(0, equals), value = field.substr(equals + 1);
      if (name == "program") line.Program = value;
      if (name == "calls") line.Calls = std::stol(value);
      if (name == "total") line.Total = std::stol(value);
      if (name == "faults") line.Faults = std::stol(value);
      if (name == "first") line.FirstFault = std::stol(value);
      if (name == "call") line.FirstCall = value;
      if (name == "kind") line.FirstKind = value;
      if (name == "errno") line.FirstErrno = value;
      if (name == "short") line.FirstShort = value == "1";
      if (name == "failed") {
        std::istringstream calls(value);
        std::string call;
        while (std::getline(calls, call, ',')) line.FailedCalls.push_back(call);
      }
    }
    outcome.Lines.push_back(line);
  }
  return outcome;
}
