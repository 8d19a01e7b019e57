// What failed and why, in words, for the line on standard error after a
// report (failure/detail.h): the channels' failures and the opens' refusals.
#pragma once

#include <string_view>

// Names the failed open of `name` with `errnoValue`: the file by its absolute
// path, and the rule that refused it (platform/refusal.h) or the system's
// message.
void NameOpenFailure(std::string_view name, int errnoValue);

// Names a failure with `errnoValue` of the file at `path`: the system's message.
void NameFileFailure(std::string_view path, int errnoValue);
