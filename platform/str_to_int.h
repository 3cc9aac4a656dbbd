// Text to number, as the port field is read.
#pragma once

#include "platform/exception.h"

#include <string>

/// Converts decimal text (optional sign, then digits, nothing else) to an int.
/// Raises EConvertError "'<text>' is not a valid integer value" otherwise,
/// including for values outside the int range.
int StrToInt(const std::string& text);
