// What only the Windows target shows: the console as a person sees it, through tmux,
// where Wine redraws the terminal through a console host of its own.
#include "EndToEnd.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A terminal as a person sees it: tmux runs the program in a window of its own, and the
// test reads the screen. Wine redraws a terminal through its own console host, so under
// Wine only the screen's text, not its bytes, can be compared.
class Screen {
public:
    explicit Screen(const std::string& locale)
    {
        tmux_.append("LC_ALL=").append(locale).append(" tmux -f /dev/null -L eratosthenes-");
        tmux_.append(std::to_string(::getpid())).append(" ");
        std::string command = "LC_ALL=" + locale;
        for (const std::string& word : TheTarget().command)
            command.append(" ").append(Quoted(word));
        command.append("; echo \"exit status $?\"; sleep 600");
        Run("new-session -d -x 80 -y 30 -s program " + Quoted(command));
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    ~Screen() { Run("kill-server"); }

    std::string Text() const
    {
        std::string text;
        if (FILE* pane = ::popen((tmux_ + "capture-pane -p -t program").c_str(), "r")) {
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pane)) > 0;)
                text.append(buffer, got);
            ::pclose(pane);
        }
        return text;
    }

    /// Waits until the screen shows the text; false if it never does.
    bool WaitFor(const std::string& text) const
    {
        for (int tries = 0; tries < 300; ++tries) {
            if (Text().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    void PressEnter() const { Run("send-keys -t program Enter"); }

private:
    static std::string Quoted(const std::string& word)
    {
        std::string quoted = "'";
        for (const char c : word) {
            if (c == '\'')
                quoted.append("'\\''");
            else
                quoted.push_back(c);
        }
        return quoted.append("'");
    }

    void Run(const std::string& arguments) const
    {
        EXPECT_EQ(std::system((tmux_ + arguments + " >/dev/null 2>&1").c_str()), 0) << arguments;
    }

    std::string tmux_; // the tmux command line with its own server
};

// The table's lines as a screen shows them, without their line ends.
std::vector<std::string> TableLines()
{
    std::vector<std::string> lines;
    const std::string table = ExpectedTable();
    for (std::size_t start = 0, end; (end = table.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        lines.push_back(table.substr(start, end - start));
    return lines;
}

TEST(EndToEnd, ConsoleShowsTheTableBeforeEnter)
{
    if (!TheTarget().windows)
        GTEST_SKIP() << "natively the pseudo-terminal cases check this byte for byte";
    if (std::system("command -v tmux >/dev/null") != 0)
        GTEST_SKIP() << "tmux is not installed";
    const Screen screen("ja_JP.UTF-8");
    const std::vector<std::string> table = TableLines();
    ASSERT_TRUE(screen.WaitFor(table.back())) << screen.Text();
    std::string expected = Converted(Title, "CP932", "UTF-8") + "\n";
    for (const std::string& line : table)
        expected += line + "\n";
    const std::string shown = screen.Text();
    EXPECT_EQ(shown.substr(0, expected.size()), expected);
    EXPECT_EQ(shown.find("exit status"), std::string::npos) << "did not wait for Enter";
    screen.PressEnter();
    EXPECT_TRUE(screen.WaitFor("exit status 0")) << screen.Text();
}

} // namespace
