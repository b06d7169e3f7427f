// The platform's promise to a program written for it: built with only the
// layers' include folders (-Iplatform/win32/include, -Iplatform/coreaudio/include)
// and linked with only their libraries (-lcoreaudio -lwin32, -L build/lib),
// it runs against a real machine. The compiler is run here on
// platform_program.cpp with exactly those flags (and, in a sanitizer build,
// the sanitizer the layers were built with).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "machine/machine_process.h"
#include "machine/spawn.h"

namespace {

std::vector<std::string> words(const std::string& s)
{
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

struct Finished {
    int status = -1;
    std::string output;
};

// Runs argv to its end with its standard output and error collected.
Finished run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {})
{
    Finished r;
    int out[2];
    if (pipe(out) != 0)
        return r;
    pid_t pid = machine::testing::spawnProgram(argv, out[1], out[1], {out[0]}, [&] {
        for (auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
    });
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        r.output.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

TEST(PlatformProgram, BuiltWithTheLayersFlagsAloneFindsTheCard)
{
    const std::string source = OSTREL_SOURCE_DIR;
    const std::vector<std::string> layers = words(OSTREL_SDK_LAYERS);  // in link order
    char folder[] = "/tmp/ostrel-sdk-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string program = std::string(folder) + "/platform_program";

    std::vector<std::string> compile = {OSTREL_CXX};
    for (auto& f : words(OSTREL_SDK_SANITIZE))
        compile.push_back(f);
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        compile.push_back("-I" + source + "/platform/" + *it + "/include");
    compile.insert(compile.end(), {source + "/platform/sdk/platform_program.cpp", "-o", program,
                                   "-L" + std::string(OSTREL_LIB_DIR)});
    for (auto& l : layers)
        compile.push_back("-l" + l);
    Finished built = run(compile);
    ASSERT_EQ(built.status, 0) << built.output;

    machine::testing::MachineProcess machine({"k1"});
    ASSERT_TRUE(machine.ready()) << machine.log();
    Finished ran = run({program}, {{"OSTREL_MACHINE", machine.socketPath()}, {"LD_LIBRARY_PATH", OSTREL_LIB_DIR}});
    EXPECT_EQ(ran.status, 0) << ran.output;
    EXPECT_TRUE(std::regex_search(ran.output, std::regex(R"(device \S+ \(card\)\n)"))) << ran.output;
    EXPECT_TRUE(std::regex_search(ran.output, std::regex(R"(opened \\\\\?\\pci#ven_10ee\S*\n)"))) << ran.output;
    EXPECT_NE(ran.output.find("cards opened 1\n"), std::string::npos) << ran.output;
    if (layers.front() == "coreaudio") {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(ran.output, m, std::regex(R"(render endpoints (\d+)\n)"))) << ran.output;
        EXPECT_GE(std::stoi(m[1]), 2) << "the card's PLAY 1-2 and PLAY 3-4";
    }

    // Without a machine the program finds nothing and says so.
    machine.stop();
    Finished alone = run({program}, {{"OSTREL_MACHINE", machine.socketPath()}, {"LD_LIBRARY_PATH", OSTREL_LIB_DIR}});
    EXPECT_EQ(alone.status, 1) << alone.output;
    EXPECT_NE(alone.output.find("cards opened 0\n"), std::string::npos) << alone.output;

    unlink(program.c_str());
    rmdir(folder);
}

}  // namespace
