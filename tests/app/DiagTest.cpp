/*
 * Checks what Diag::log leaves on disk, using real files in a temporary home. Whatever a test
 * places in the home is there before its StubProcess is built; the test then logs, calls settle
 * and only after that reads the folder. The first tests fix the line format, the size cap and the
 * order of lines across threads. The later ones put obstacles in the log's place, where the line
 * must be lost and the obstacle left as it was. Stamps can be compared literally because they
 * follow the virtual clock, which reads 09:41:00.000 unless a test runs the loop first.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/StubSystem.h"
#include "app/TempHome.h"
#include "diag/Diag.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// A final line feed adds no empty entry, so the size is the number of lines written.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST(Diag, FirstLineCreatesTheFileWithThatLineStampedInVirtualTime) {
    TempHome home;
    home.makeLogsFolder();
    StubProcess guest(home.path);
    // Moves the virtual clock, not the real one, so the expected stamp is exact.
    guest.rt.loop.runFor(runtime::seconds(1.25));

    Diag::log([] { return std::string("launch: bundle=/Applications/Kestrune.app ax=true sr=false"); });
    guest.settle();

    // Every virtual Mac boots at 09:41:00 local time; 1.25 s later is 09:41:01.250.
    EXPECT_EQ(readFile(home.logFile()), "09:41:01.250 launch: bundle=/Applications/Kestrune.app ax=true sr=false\n");
    for (const auto& entry : std::filesystem::directory_iterator(home.logsFolder()))
        EXPECT_EQ(entry.path().filename(), "Kestrune.log") << "a temporary file was left behind";
}

TEST(Diag, FileOverTheSizeCapIsStartedAfresh) {
    struct Case { const char* what; std::size_t existingBytes; bool kept; };
    const Case cases[] = {
        {"exactly 1,000,000 bytes is appended to", 1'000'000, true},
        {"1,000,001 bytes is deleted first",        1'000'001, false},
    };
    for (const auto& c : cases) {
        TempHome home;
        home.makeLogsFolder();
        // The size includes the closing line feed: 999,999 letters and one "\n" make exactly
        // 1,000,000 bytes. That line feed also lets the appended line start on its own.
        std::string existing(c.existingBytes - 1, 'x');
        existing += '\n';
        writeFile(home.logFile(), existing);
        StubProcess guest(home.path);

        Diag::log([] { return std::string("next"); });
        guest.settle();

        // The new line is 18 bytes, so the file should end at 1,000,018 bytes when kept and at 18
        // when started afresh.
        std::string expected = (c.kept ? existing : std::string()) + "09:41:00.000 next\n";
        std::string actual = readFile(home.logFile());
        EXPECT_EQ(actual.size(), expected.size()) << c.what;
        // EXPECT_TRUE rather than EXPECT_EQ keeps a megabyte of letters out of a failure message.
        EXPECT_TRUE(actual == expected) << c.what;
    }
}

TEST(Diag, MultiLineMessageIsWrittenAsGivenWithOneLineFeedAdded) {
    TempHome home;
    home.makeLogsFolder();
    StubProcess guest(home.path);
    Diag::log([] { return std::string("sweep failed:\n  app=Cloudy\n"); });
    guest.settle();
    // Only the start of the message is stamped, not its inner lines. The message's own final line
    // feed is kept and another added, hence the blank line at the end.
    EXPECT_EQ(readFile(home.logFile()), "09:41:00.000 sweep failed:\n  app=Cloudy\n\n");
}

TEST(Diag, LinesFromManyThreadsStayWholeAndInCallOrder) {
    TempHome home;
    home.makeLogsFolder();
    StubProcess guest(home.path);
    auto process = guest.process;

    // Two calls in a row from different threads: the second thread starts after the first call.
    std::thread([process] {
        // Each new thread enters the guest process's context before it logs, and leaves it when
        // the lambda returns.
        runtime::Context::Scope scope(process);
        Diag::log([] { return std::string("from thread one"); });
    }).join();
    std::thread([process] {
        runtime::Context::Scope scope(process);
        Diag::log([] { return std::string("from thread two"); });
    }).join();

    // Then eight threads at once, each line long enough that interleaved writes would show.
    constexpr int kThreads = 8, kLinesEach = 50;
    // The padding has no spaces, so the %255s below reads it in one piece.
    const std::string padding(200, '.');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([process, t, padding] {
            runtime::Context::Scope scope(process);
            for (int i = 0; i < kLinesEach; ++i)
                Diag::log([&] { return "t" + std::to_string(t) + " n" + std::to_string(i) + " " + padding; });
        });
    for (auto& thread : threads) thread.join();
    guest.settle();

    auto written = lines(readFile(home.logFile()));
    // 2 lines from the single threads and 8 * 50 = 400 from the rest, 402 in all. The loop below
    // and the two indexed checks need this count, so a mismatch ends the test.
    ASSERT_EQ(written.size(), 2u + kThreads * kLinesEach);
    EXPECT_EQ(written[0], "09:41:00.000 from thread one");
    EXPECT_EQ(written[1], "09:41:00.000 from thread two");
    // The next line number expected from each thread. Threads may interleave in any way: "t0 n0",
    // "t3 n0", "t0 n1" passes, but "t0 n1" ahead of "t0 n0" fails.
    std::vector<int> nextOf(kThreads, 0);
    for (std::size_t k = 2; k < written.size(); ++k) {
        int t = 0, n = 0;
        // Room for the 255 characters sscanf may store and the closing NUL.
        char tail[256] = {};
        ASSERT_EQ(std::sscanf(written[k].c_str(), "09:41:00.000 t%d n%d %255s", &t, &n, tail), 3) << written[k];
        // Guards the index into nextOf against a garbled line.
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(n, nextOf[t]++) << "thread " << t << " out of order";
        EXPECT_EQ(std::string(tail), padding) << written[k];
    }
}

TEST(Diag, MissingLogsFolderLosesTheLineAndCreatesNothing) {
    TempHome home;  // no Library/Logs inside
    StubProcess guest(home.path);
    Diag::log([] { return std::string("lost"); });
    // A second call shows that a line after a lost one is lost in the same quiet way.
    Diag::log([] { return std::string("lost too"); });
    guest.settle();
    EXPECT_FALSE(std::filesystem::exists(home.path + "/Library"));
    // The whole home must stay empty, so a log put somewhere other than Library would be caught
    // too.
    EXPECT_TRUE(std::filesystem::is_empty(home.path));
}

// A log that is there but cannot be opened for writing keeps what it is; the line is lost.
// Only a missing log is made anew.
TEST(Diag, LogThatCannotBeOpenedIsNeverReplaced) {
    namespace fs = std::filesystem;
    struct Case { const char* what; std::function<void(const std::string&)> place; };
    // A vector, because the last case is added only for an ordinary user. The FIFO has no reader,
    // so a logger that opened it for writing in blocking mode would hang here. The folder has
    // something inside, so a plain remove could not clear it away.
    std::vector<Case> cases = {
        {"a FIFO nobody reads", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"a folder", [](const std::string& f) { fs::create_directories(f + "/inside"); }},
    };
    // Permissions do not hold back the superuser, so this case needs another user.
    if (::geteuid() != 0)
        cases.push_back({"a file the user may not write", [](const std::string& f) {
                             // Existing text makes both an append and a truncation visible in the
                             // comparison below.
                             writeFile(f, "09:41:00.000 earlier\n");
                             fs::permissions(f, fs::perms::owner_read);
                         }});
    for (const auto& c : cases) {
        TempHome home;
        home.makeLogsFolder();
        c.place(home.logFile());
        // symlink_status describes the entry itself and does not follow a link.
        auto before = fs::symlink_status(home.logFile()).type();
        StubProcess guest(home.path);
        Diag::log([] { return std::string("lost"); });
        guest.settle();
        EXPECT_EQ(fs::symlink_status(home.logFile()).type(), before) << c.what << ": the log was replaced";
        // Only the regular file has contents to compare; reading a FIFO that nobody writes to
        // could block.
        if (before == fs::file_type::regular) {
            EXPECT_EQ(readFile(home.logFile()), "09:41:00.000 earlier\n") << c.what;
        }
        for (const auto& entry : fs::directory_iterator(home.logsFolder()))
            EXPECT_EQ(entry.path().filename(), "Kestrune.log") << c.what << ": a temporary file was left behind";
    }
}

// The log goes only into a regular file at its own name: a link placed there (to a file of
// the user's, or to a FIFO someone reads) is never written through, and the line is lost.
TEST(Diag, LogIsNeverWrittenThroughALinkOrIntoAFifoBeingRead) {
    namespace fs = std::filesystem;
    TempHome home;
    home.makeLogsFolder();
    const std::string elsewhere = home.path + "/notes.txt";
    writeFile(elsewhere, "the user's own notes\n");
    const std::string fifo = home.path + "/listening";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // With O_NONBLOCK the open returns at once although no writer exists. The descriptor stays
    // open through both cases, so a logger opening the FIFO for writing would find a reader and
    // succeed.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    struct Case { const char* what; std::function<void(const std::string&)> place; };
    // The hard link gives the FIFO itself the log's name, so that entry is a FIFO and not a
    // symbolic link, and `reader` listens to the same one.
    const Case cases[] = {
        {"a link to another file", [&](const std::string& f) { fs::create_symlink(elsewhere, f); }},
        {"a FIFO being read", [&](const std::string& f) { fs::create_hard_link(fifo, f); }},
    };
    for (const auto& c : cases) {
        // Removes only the name: the link's target stays. On the first pass there is nothing to
        // remove, which is no error.
        fs::remove(home.logFile());
        c.place(home.logFile());
        auto before = fs::symlink_status(home.logFile()).type();
        {
            // The inner block destroys the process before the checks, so they also cover anything
            // it does while shutting down.
            StubProcess guest(home.path);
            Diag::log([] { return std::string("lost"); });
            guest.settle();
        }
        EXPECT_EQ(fs::symlink_status(home.logFile()).type(), before) << c.what;
        EXPECT_EQ(readFile(elsewhere), "the user's own notes\n") << c.what;
        char buffer[64];
        // read gives 0 when no writer has the FIFO open and -1 when one does but has sent nothing;
        // a positive count means bytes arrived.
        EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << c.what << ": a line reached the FIFO";
    }
    ::close(reader);
}
