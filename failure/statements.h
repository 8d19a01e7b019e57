// Every statement of the job that can fail, with the LineTag it carries and its
// address (module number, statement number) for the fatal report.
//
// A statement carries its own tag, or else the tag of the nearest tagged statement
// before it in the program's order: the driver, the error trap, the final
// EndProgram, then SortListFile.
#pragma once

#include <cstdint>

struct Statement {
  uint16_t LineTag;
  uint16_t Module;
  uint16_t Number;
};

inline constexpr uint16_t DriverModule = 1;
inline constexpr uint16_t TrapModule = 2;
inline constexpr uint16_t SortListFileModule = 3;

namespace Stmt {
// No statement has run yet (never reported: arming the trap cannot fail).
inline constexpr Statement None{0, 0, 0};

// The job driver.
inline constexpr Statement SetNames{2, DriverModule, 1};  // names, columns, call SortListFile
inline constexpr Statement RunCopyBack{3, DriverModule, 2};
inline constexpr Statement FinalEnd{3, DriverModule, 3};  // also the trap's last statement

// The error trap.
inline constexpr Statement BuildReport{3, TrapModule, 1};
inline constexpr Statement PrintReport{3, TrapModule, 2};
inline constexpr Statement TrapEnd{3, TrapModule, 3};

// SortListFile.
inline constexpr Statement CloseAll{99, SortListFileModule, 1};
inline constexpr Statement OpenList{100, SortListFileModule, 2};
inline constexpr Statement OpenBackup{101, SortListFileModule, 3};
inline constexpr Statement CheckListEnd{102, SortListFileModule, 4};  // the end test and the count
inline constexpr Statement ReadLine{103, SortListFileModule, 5};
inline constexpr Statement WriteLoaded{104, SortListFileModule, 6};
inline constexpr Statement CloseList{104, SortListFileModule, 7};
inline constexpr Statement CloseBackup{104, SortListFileModule, 8};
inline constexpr Statement ShowTitle{104, SortListFileModule, 9};
inline constexpr Statement ShowStatus{105, SortListFileModule, 10};
inline constexpr Statement DrawPassSpinner{106, SortListFileModule, 11};
inline constexpr Statement StartPass{107, SortListFileModule, 12};
inline constexpr Statement Compare{108, SortListFileModule, 13};
inline constexpr Statement OpenSorted{109, SortListFileModule, 14};
inline constexpr Statement WriteSorted{109, SortListFileModule, 15};
inline constexpr Statement CloseSorted{109, SortListFileModule, 16};
}  // namespace Stmt
