#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "Utility/Core/ZUString.h"

// Base of the library's exceptions: failures the caller is expected to handle (files,
// system calls, key-value access, numerics). Thrown by value, caught by reference.
// `kind` is a static text naming the kind of failure ("FILE", "WIN32ERROR", "ERROR",
// "ZMATH", ...); the meaning of `code` depends on the kind.
//
// A std::exception, so that a boundary catching std::exception also catches these;
// what() gives message() as UTF-8.
class ZException : public std::exception
{
public:
    ZException(const char* kind, int code) : kind(kind), code(code) {}
    ZException(const ZException&) = default;
    ZException& operator=(const ZException&) = default;
    ~ZException() override = default;

    // Throws a copy of this object as its own most-derived class.
    [[noreturn]] virtual void raise() const;
    // "ZException: <kind>, <code>"
    virtual ZUString message() const;
    // message() in UTF-8, made on the first call and kept by this object (copies make
    // their own); safe to call from several threads at once.
    const char* what() const noexcept override;

    const char* kind;                              // static text, never freed
    int32_t code;

private:
    // The text behind what(). Copies start without one: the message may differ once a
    // derived class's fields are copied over.
    struct WhatText
    {
        WhatText() = default;
        WhatText(const WhatText&) {}
        WhatText& operator=(const WhatText&)
        {
            text.store(nullptr);
            return *this;
        }
        std::atomic<std::shared_ptr<const std::string>> text;
    };
    mutable WhatText what_text;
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
