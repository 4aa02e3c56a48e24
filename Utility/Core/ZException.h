#pragma once

#include <cstdint>

#include "Utility/Core/ZUString.h"

// Base of the library's exceptions: failures the caller is expected to handle (files,
// system calls, key-value access, numerics). Thrown by value, caught by reference.
// `kind` is a static text naming the kind of failure ("FILE", "WIN32ERROR", "ERROR",
// "ZMATH", ...); the meaning of `code` depends on the kind.
class ZException
{
public:
    ZException(const char* kind, int code) : kind(kind), code(code) {}
    ZException(const ZException&) = default;
    ZException& operator=(const ZException&) = default;
    virtual ~ZException() = default;

    // Throws a copy of this object as its own most-derived class.
    [[noreturn]] virtual void raise() const;
    // "ZException: <kind>, <code>"
    virtual ZUString message() const;

    const char* kind;                              // static text, never freed
    int32_t code;
};

// Kind "ERROR", code 0: a failure described by a ready-made text.
class ZProgramErrorException : public ZException
{
public:
    explicit ZProgramErrorException(const ZUString& text);

    [[noreturn]] void raise() const override;
    ZUString message() const override;             // the stored text, unchanged

    ZUString text;
};
