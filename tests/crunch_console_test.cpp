// intro-crunch's messages in a Windows console of the test's own: a file
// name beyond ASCII reads as typed, and the console keeps its code page.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/crunch_tool.h"

namespace intro {
namespace {

TEST(CrunchConsole, AMessageNamesAFileAsTyped) {
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    ASSERT_TRUE(SetConsoleOutputCP(437));
    const HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);

    // stderr on the console for the run, and back afterwards.
    std::fflush(stderr);
    const int saved = _dup(_fileno(stderr));
    const int console = _open_osfhandle(reinterpret_cast<std::intptr_t>(screen), _O_BINARY);
    ASSERT_GE(console, 0);
    _dup2(console, _fileno(stderr));
    char program[] = "intro-crunch";
    char input[] = "missing/Jos\xc3\xa9.inc";  // the UTF-8 the program's command line holds
    char output[] = "out.ans";
    char* argv[] = {program, input, output, nullptr};
    const int status = CrunchMain(3, argv);
    std::fflush(stderr);
    _dup2(saved, _fileno(stderr));
    _close(saved);

    wchar_t row[80];
    DWORD read = 0;
    const bool readable = ReadConsoleOutputCharacterW(screen, row, 80, COORD{0, 0}, &read);
    _close(console);
    ASSERT_TRUE(readable);
    EXPECT_EQ(status, kExitFailed);
    const std::wstring expected = L"intro-crunch: cannot read missing/Jos\u00e9.inc: ";
    EXPECT_EQ(std::wstring(row, read).substr(0, expected.size()), expected);
    EXPECT_EQ(GetConsoleOutputCP(), 437u);
}

}  // namespace
}  // namespace intro
