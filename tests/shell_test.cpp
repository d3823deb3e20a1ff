// The shell run in-process, as a fuzz harness runs it: shell_main() returns at the
// end of input, and after shell_reset() a second run behaves exactly as the first.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "shell/lang.h"
#include "core/neu.h"
#include "core_support.h"
#include "shell_support.h"

TEST(ShellInProcess, SecondRunAfterResetRepeatsTheFirst) {
    char dir_template[] = "/tmp/qvr-shell-XXXXXX";
    std::string dir = mkdtemp(dir_template);
    std::string script = dir + "/script";
    {
        // Changes every setting, draws weights, trains, and ends with the log still open.
        std::ofstream s(script);
        s << "set step 0.25\nset alpha 0.75\nset border 0.15\nset check 3\nnet 2 2 1\nsample 2\n01 1\n10 0\n"
          << "log " << dir << "/train.log\nlearn 0.1\nrun 01\nset\n";
    }
    std::string outputs[2], logs[2];
    for (int k = 0; k < 2; k++) {
        std::string out = dir + "/out" + std::to_string(k);
        EXPECT_EQ(run_shell(script, out), 0);
        outputs[k] = read_text(out);
        logs[k] = read_text(dir + "/train.log");
        shell_reset();
        EXPECT_EQ(shell.stp, 0.5f);
        EXPECT_EQ(shell.alp, 0.5f);
        EXPECT_EQ(shell.border, 5.0f);
        EXPECT_EQ(shell.check, 0);
        EXPECT_EQ(shell.iter, 0u);
        EXPECT_EQ(shell.error, 0.0f);
        EXPECT_EQ(shell.net, nullptr);
        EXPECT_EQ(shell.logfile, nullptr);
        EXPECT_EQ(shell.rand16.state, RAND16_START);
    }
    EXPECT_NE(outputs[0].find("Pushing"), std::string::npos) << "the script should reach the automatic push";
    EXPECT_EQ(outputs[0].substr(outputs[0].size() - 2), ">\n") << "the run should end at the end of input";
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_FALSE(logs[0].empty());
    std::system(("rm -rf " + dir).c_str());
}
