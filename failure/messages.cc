// ErrorMessage: one text from the table of messages.
#include "failure/errors.h"

const char* ErrorMessage(int16_t number) {
  for (const ErrorMessageRow& row : ErrorMessages) {
    if (row.Number == number) return row.Text;
  }
  return "";
}
