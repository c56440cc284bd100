// SPDX-License-Identifier: MIT
// system
#pragma once

#include <string>

// A library mapped with dlopen, its every symbol bound at once (RTLD_NOW) and kept to itself
// (RTLD_LOCAL), unmapped when this goes. Where a library's threads or types outlive any caller
// (GLib's), or the program runs in it to its end, its owner keeps it for the process's life.
class TSharedLibrary {
public:
    // By a soname ("libproxy.so.1"), looked for where the dynamic linker looks, or by a path.
    // Loaded() says whether it was found.
    explicit TSharedLibrary(const std::string& name);
    ~TSharedLibrary();
    TSharedLibrary(const TSharedLibrary&) = delete;
    TSharedLibrary& operator=(const TSharedLibrary&) = delete;

    bool Loaded() const { return FHandle != nullptr; }

    // The function `name` as its own pointer type (decltype(&F)); null where the library or the
    // function is missing.
    template <typename TFunction> TFunction Function(const char* name) const {
        return reinterpret_cast<TFunction>(Symbol(name));
    }
    // The same, into `function`; false where it is missing.
    template <typename TFunction> bool Find(const char* name, TFunction& function) const {
        function = Function<TFunction>(name);
        return function != nullptr;
    }

private:
    void* Symbol(const char* name) const;

    void* FHandle;
};
