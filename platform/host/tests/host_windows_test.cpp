// The Windows host under Wine or Windows: standard output written
// unchanged but for Windows' line ends, control events turned into the stop request, and the
// console's echo and pending input.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/host/host.h"
#include "platform/host/stop_signals.h"

namespace intro::host {
namespace {

// Standard output pointed at another handle for the life of the object.
class StandardOutputTo {
public:
    explicit StandardOutputTo(HANDLE handle) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
        SetStdHandle(STD_OUTPUT_HANDLE, handle);
    }
    ~StandardOutputTo() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

private:
    HANDLE saved_;
};

std::string TempPath(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name + std::to_string(GetCurrentProcessId());
}

TEST(HostWindows, StandardOutputGetsTheBytesWithWindowsLineEnds) {
    // Line ends of both kinds, UTF-8, escapes and the end-of-file byte, and
    // enough of them that a short write would show: every "\n" goes out as
    // "\r\n", as the C library's text mode writes it on stderr.
    const char piece[] = "\x1b[0;33;40m\xe2\x96\x84\xe2\x96\x80\x1b[0m\n\r\n\x1a\x00end\n";
    const char pieceOut[] = "\x1b[0;33;40m\xe2\x96\x84\xe2\x96\x80\x1b[0m\r\n\r\r\n\x1a\x00end\r\n";
    std::string text;
    std::string expected;
    while (expected.size() < 300000) {
        text.append(piece, sizeof piece - 1);
        expected.append(pieceOut, sizeof pieceOut - 1);
    }
    const std::string path = TempPath("intro-host-out-");
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string failure;
    {
        const StandardOutputTo redirect(file);
        failure = WriteStandardOutput(text);
    }
    CloseHandle(file);
    EXPECT_EQ(failure, "");

    const HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    std::string written(expected.size() + 16, '\0');
    DWORD read = 0;
    ReadFile(in, written.data(), static_cast<DWORD>(written.size()), &read, nullptr);
    CloseHandle(in);
    DeleteFileA(path.c_str());
    written.resize(read);
    EXPECT_TRUE(written == expected) << "wrote " << read << " bytes of " << expected.size();
}

TEST(HostWindows, AClosedPipeIsAFailureWithAReason) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    CloseHandle(readEnd);
    std::string failure;
    {
        const StandardOutputTo redirect(writeEnd);
        failure = WriteStandardOutput("the end screen\n");
    }
    CloseHandle(writeEnd);
    EXPECT_NE(failure, "");
    EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;  // one line on stderr
}

// Everything that needs a console, in one test: the process gets one of
// its own, which stays for the rest of the run.
TEST(HostWindows, TheConsoleEchoesNothingWhileHeldAndLosesItsPendingInput) {
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    const HANDLE console = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    const DWORD before = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    ASSERT_TRUE(SetConsoleMode(console, before));

    // The console is the one attached, whatever standard input is; taken a
    // second time, it keeps the mode found the first time.
    const HANDLE savedInput = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, INVALID_HANDLE_VALUE);
    StartingTerminal terminal;
    TakeTerminal(terminal);
    TakeTerminal(terminal);
    DWORD held = 0;
    GetConsoleMode(console, &held);
    EXPECT_TRUE(terminal.held);
    EXPECT_EQ(held, before & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));

    // Keys typed meanwhile.
    INPUT_RECORD keys[2]{};
    for (INPUT_RECORD& key : keys) {
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.bKeyDown = TRUE;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.uChar.UnicodeChar = L'x';
    }
    DWORD count = 0;
    ASSERT_TRUE(WriteConsoleInputW(console, keys, 2, &count));
    GetNumberOfConsoleInputEvents(console, &count);
    ASSERT_EQ(count, 2u);

    GiveBackTerminal(terminal);
    DWORD after = 0;
    GetConsoleMode(console, &after);
    GetNumberOfConsoleInputEvents(console, &count);
    EXPECT_EQ(after, before);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(terminal.held);
    SetStdHandle(STD_INPUT_HANDLE, savedInput);

    // Ctrl+C in the console is the interrupt (SIGINT's number, for 130); the
    // process lives on to end the run itself.
    const StopSignal interrupt[] = {{SIGINT, false}};
    const std::atomic<int>& stop = InstallStopHandlers(interrupt).first;
    EXPECT_EQ(stop.load(), 0);
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    for (int i = 0; i < 200 && stop.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stop.load(), SIGINT);
    CloseHandle(console);
}

TEST(HostWindows, WithoutAConsoleNothingIsHeld) {
    FreeConsole();
    StartingTerminal terminal;
    TakeTerminal(terminal);
    EXPECT_FALSE(terminal.held);
    GiveBackTerminal(terminal);
    EXPECT_FALSE(terminal.held);
}

}  // namespace
}  // namespace intro::host
