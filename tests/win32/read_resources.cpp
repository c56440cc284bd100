// SPDX-License-Identifier: MIT
// Prints an executable's version block and manifest as Windows itself reads them (version.dll,
// the resource loader), for the release's check to compare with what it expects:
//     FILEVERSION a.b.c.d
//     PRODUCTVERSION a.b.c.d
//     <name> <value>            for each string of the first translation
//     MANIFEST
//     <the manifest's bytes>
// Usage: read_resources.exe FILE

#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// Asked with length -1, the first call counts the terminating null too: "ab" gives size 3 and a
// string of 2, and the second call's null lands on the string's own terminator. A failed count
// gives an empty string.
std::string utf8Of(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

// Each DWORD packs two parts, the major one in its high word: 0x00010001 and 0x00010005 print as
// 1.1.1.5.
void printVersion(const char* name, DWORD high, DWORD low) {
    std::printf("%s %u.%u.%u.%u\n", name, unsigned{HIWORD(high)}, unsigned{LOWORD(high)},
                unsigned{HIWORD(low)}, unsigned{LOWORD(low)});
}

// What was printed before a failure stays on stdout, so callers must go by the result and not by
// the output. A missing string is skipped and is not a failure.
bool printVersionBlock(const wchar_t* file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    std::vector<unsigned char> block(size);
    if (size == 0 || !GetFileVersionInfoW(file, 0, size, block.data())) {
        std::fprintf(stderr, "no version block\n");
        return false;
    }
    // VerQueryValueW hands back pointers into block, so block has to outlive fixed, translation
    // and each value.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
        std::fprintf(stderr, "no fixed version information\n");
        return false;
    }
    printVersion("FILEVERSION", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    printVersion("PRODUCTVERSION", fixed->dwProductVersionMS, fixed->dwProductVersionLS);

    struct TTranslation {
        WORD Language;
        WORD CodePage;
    };
    TTranslation* translation = nullptr;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof *translation) {
        std::fprintf(stderr, "no translation in the version block\n");
        return false;
    }
    wchar_t table[64];
    // Language 0x0409 with code page 1200 gives \StringFileInfo\040904b0\, which is 25 characters
    // and well within the buffer.
    wsprintfW(table, L"\\StringFileInfo\\%04x%04x\\", translation->Language, translation->CodePage);
    for (const wchar_t* name :
         {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
          L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t* value = nullptr;
        if (VerQueryValueW(block.data(), (std::wstring(table) + name).c_str(),
                           reinterpret_cast<void**>(&value), &length)) {
            std::printf("%s %s\n", utf8Of(name).c_str(), utf8Of(value).c_str());
        }
    }
    return true;
}

// The manifest is resource 1 of type 24 (RT_MANIFEST, spelt here in its wide form).
bool printManifest(const wchar_t* file) {
    // Mapped as data, the file runs no code, so it need not be one this process could execute.
    const HMODULE module =
        LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // A null from any step passes down to loaded, so one test below covers a file that won't open
    // and a missing resource.
    const HRSRC resource =
        module ? FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) : nullptr;
    const HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    if (loaded == nullptr) {
        std::fprintf(stderr, "no manifest\n");
        return false;
    }
    std::printf("MANIFEST\n");
    std::fwrite(LockResource(loaded), 1, SizeofResource(module, resource), stdout);
    return true;
}

} // namespace

int wmain(int count, wchar_t** arguments) {
    if (count != 2) {
        std::fprintf(stderr, "usage: read_resources.exe FILE\n");
        return 2;
    }
    // The manifest is not tried once the version block has failed. Exit codes: 0 for both read, 1
    // for either missing, 2 for wrong usage.
    const bool read = printVersionBlock(arguments[1]) && printManifest(arguments[1]);
    std::fflush(stdout);
    return read ? 0 : 1;
}
