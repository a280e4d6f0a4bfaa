#pragma once

#include "demo/CallableTable.h"

#include <QString>

#include <optional>

namespace quillbench {

// Percent-decoding of call URLs: "%XX" gives one byte (the bytes are read as UTF-8), "%uXXXX" one
// UTF-16 unit; anything else, a lone "%" included, is taken as it is.
QString PercentDecodeCallUrl(const QString& url);

// One argument text made ready for conversion: trailing ";" and ")" and surrounding blanks removed,
// then one pair of enclosing apostrophes or double quotes, with doubled ones inside made single.
QString PrepareCallArgument(QString part);

// The argument converted to its parameter's kind; none when a Boolean or floating-point
// argument does not convert (the call is then dropped). Integers that do not convert give 0.
std::optional<TCallArg> ConvertCallArgument(const QString& part, TParamKind kind);

struct TGateCall
{
    const TCallable* Callable = nullptr;
    std::vector<TCallArg> Args;
};

// Name "(" arguments ")" looked up in table; none for an unknown name, a wrong argument count
// or an argument that does not convert.
std::optional<TGateCall> ParseGateCall(const QString& text, const TCallableTable& table);

} // namespace quillbench
