// Several files replaced together: all new after a commit, all as they were after a
// failure anywhere, the renames of the commit included, and nothing left beside them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>

#include "core_support.h"
#include "io/file_replace.h"

namespace {

std::set<std::string> names_in(const scratch_dir& d) {
    std::set<std::string> s;
    for (const auto& e : std::filesystem::directory_iterator(d.path)) s.insert(e.path().filename().string());
    return s;
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Opens each path and writes `text` + its number into it.
bool stage(file_replace_group& group, const std::vector<std::string>& paths, const std::string& text) {
    for (size_t k = 0; k < paths.size(); k++) {
        std::FILE* f = group.open(paths[k]);
        if (f == nullptr) return false;
        if (!group.done(std::fputs((text + std::to_string(k)).c_str(), f) >= 0)) return false;
    }
    return true;
}

struct FileGroup : ::testing::Test {
    scratch_dir dir;
    std::string a = dir / "a.net", b = dir / "b.net", c = dir / "c.encoding";
    void SetUp() override {
        write_text(a, "old a");
        chmod(a.c_str(), 0640);
        write_text(c, "old c");
    }
};

TEST_F(FileGroup, CommitPutsEveryTextInPlaceWithTheOldModes) {
    file_replace_group group;
    ASSERT_TRUE(stage(group, {a, b, c}, "new "));
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"a.net", "c.encoding"}));  // nothing named before the commit
    ASSERT_TRUE(group.commit());
    EXPECT_EQ(read_text(a), "new 0");
    EXPECT_EQ(read_text(b), "new 1");
    EXPECT_EQ(read_text(c), "new 2");
    EXPECT_EQ(mode_of(a), 0640u);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"a.net", "b.net", "c.encoding"}));
}

// The last target turns into a directory between the staging and the commit, so
// that its rename fails after the others have been made: the file that was new is
// taken away again and the one that existed is put back.
TEST_F(FileGroup, ARenameThatFailsPutsBackTheOnesBeforeIt) {
    file_replace_group group;
    ASSERT_TRUE(stage(group, {b, a, c}, "new "));
    std::filesystem::remove(c);
    std::filesystem::create_directory(c);
    write_text(dir / "c.encoding/inside", "x");
    EXPECT_FALSE(group.commit());
    EXPECT_EQ(group.failed_path(), c);
    EXPECT_TRUE(group.error() == EISDIR || group.error() == ENOTEMPTY || group.error() == EEXIST) << group.error();
    EXPECT_EQ(read_text(a), "old a");
    EXPECT_EQ(mode_of(a), 0640u);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"a.net", "c.encoding"}));
}

TEST_F(FileGroup, AFailedWriteOrNoCommitLeavesEverythingAsItWas) {
    {
        file_replace_group group;
        ASSERT_TRUE(stage(group, {a, b}, "new "));
        std::FILE* f = group.open(c);
        ASSERT_NE(f, nullptr);
        errno = ENOSPC;
        EXPECT_FALSE(group.done(false));
        EXPECT_EQ(group.failed_path(), c);
        EXPECT_EQ(group.error(), ENOSPC);
        EXPECT_FALSE(group.commit());
    }
    {
        file_replace_group group;
        ASSERT_TRUE(stage(group, {a, b, c}, "new "));
    }
    EXPECT_EQ(read_text(a), "old a");
    EXPECT_EQ(read_text(c), "old c");
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"a.net", "c.encoding"}));
}

// A descriptor link leads to the open file behind the descriptor: the text goes
// through it, after what the file holds, and the file is neither replaced nor given
// anything beside it; in a group, beside a file that is replaced.
TEST_F(FileGroup, ADescriptorIsWrittenThroughAndNotReplaced) {
    std::string journal = dir / "journal";
    write_text(journal, "old journal\n");
    int fd = open(journal.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    std::string through = "/dev/fd/" + std::to_string(fd);
    file_replacement r;
    ASSERT_TRUE(file_replace_open(through.c_str(), r));
    ASSERT_TRUE(file_replace_commit(r, std::fputs("single\n", r.file) >= 0));
    file_replace_group group;
    ASSERT_TRUE(stage(group, {a, through}, "new "));
    ASSERT_TRUE(group.commit());
    close(fd);
    EXPECT_EQ(read_text(journal), "old journal\nsingle\nnew 1");
    EXPECT_EQ(read_text(a), "new 0");
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"a.net", "c.encoding", "journal"}));
}

}  // namespace
