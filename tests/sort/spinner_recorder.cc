// The recording spinner of the sort's tests.
#include "tests/sort/spinner_recorder.h"

#include "failure/errors.h"
#include "failure/raise.h"

std::vector<int16_t> SpinnerDraws;
bool SpinnerFails = false;

void RecordSpinnerDraw(int16_t phase) {
  SpinnerDraws.push_back(phase);
  if (SpinnerFails) RaiseError(Err::IllegalFunctionCall);
}
