// The hooked side of the system-call seam: only tests ever come here. Every call
// of REDAKTOR_SYS_CALLS gets its name and its hooked definition from that list.
#include "core/SysCalls.h"

#include <cerrno>

namespace core::sys {

TSysCallHook* GHook = nullptr;

const char* CallName(TCall call)
{
    switch (call) {
#define REDAKTOR_SYS_CALL_NAME(Name, text, Result, Parameters, Arguments, Real, Info)                         \
    case TCall::Name:                                                                                          \
        return text;
        REDAKTOR_SYS_CALLS(REDAKTOR_SYS_CALL_NAME)
#undef REDAKTOR_SYS_CALL_NAME
    }
    return "?";
}

namespace {

// The bytes a writev asks for, as its one number.
long long TotalLength(const iovec* pieces, int count)
{
    long long size = 0;
    for (int i = 0; i < count; ++i)
        size += static_cast<long long>(pieces[i].iov_len);
    return size;
}

// Asks the hook first; makes the call unless told to fail, then reports it. A
// failed close has closed the descriptor all the same on Linux, so a close is
// made even when the hook fails it, and only the result is the hook's. A sysconf
// may be answered by the hook instead of being made.
template <typename TReal>
auto Through(const TCallInfo& info, TReal real) -> decltype(real())
{
    TSysCallHook* hook = GHook;
    if (!hook)
        return real();
    if (const int error = hook->Before(info)) {
        if (info.Call == TCall::Close)
            real();
        errno = error;
        return -1;
    }
    if (long long answer = 0; info.Call == TCall::Sysconf && hook->Answer(info, answer)) {
        hook->After(info, answer, 0);
        return static_cast<decltype(real())>(answer);
    }
    const auto result = real();
    const int error = errno;
    hook->After(info, static_cast<long long>(result), result < 0 ? error : 0);
    errno = error;
    return result;
}

} // namespace

namespace hooked {

#define REDAKTOR_SYS_CALL_DEFINITION(Name, text, Result, Parameters, Arguments, Real, Info)                   \
    Result Name Parameters { return Through(Info, [&] { return Real; }); }
REDAKTOR_SYS_CALLS(REDAKTOR_SYS_CALL_DEFINITION)
#undef REDAKTOR_SYS_CALL_DEFINITION

} // namespace hooked

} // namespace core::sys
