#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

namespace quillbench {

enum class TParamKind
{
    Integer,
    Boolean,
    Float,
    Text
};

using TCallArg = std::variant<int32_t, bool, double, QString>;

// One operation that page scripts may call: its name (matched ignoring case), its parameter kinds
// in order, and the handler that performs it on the receiver.
struct TCallable
{
    QString Name;
    std::vector<TParamKind> Params;
    std::function<void(const std::vector<TCallArg>&)> Handler;
};

using TCallableTable = std::vector<TCallable>;

// The host object whose operations pages may call.
class IGateReceiver
{
public:
    virtual ~IGateReceiver() = default;
    virtual TCallableTable CallableTable() const = 0;
};

} // namespace quillbench
