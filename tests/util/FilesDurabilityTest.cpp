// Whether a replaced file survives a power cut cannot be seen in the files
// themselves: this program stands in for fsync and rename (it defines them, so
// the writer's calls reach these first) and checks the order of the calls.

#include "Files.h"

#include <dlfcn.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

std::vector<std::string> calls;

std::string pathOf(int fd) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n < 0 ? "?" : std::string(target, size_t(n));
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    calls.push_back("fsync " + pathOf(fd));
    return real<int (*)(int)>("fsync")(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    calls.push_back(std::string("rename ") + from + " " + to);
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

namespace vintrel {
namespace {

// The content reaches the disk before the new name does, and the name after:
// after a crash at any point the path holds the old file or the new one whole,
// never an empty one.
TEST(AtomicWriteDurability, SyncsTheContentBeforeTheRenameAndTheFolderAfter) {
    QTemporaryDir tmp;
    const QString folder = QDir(tmp.path()).canonicalPath();
    const QByteArray path = QFile::encodeName(folder + "/2024-03-07.json");
    for (const char* content : {"first", "second"}) {  // a new file, then a replaced one
        SCOPED_TRACE(content);
        calls.clear();
        ASSERT_TRUE(writeFileAtomically(path, content));
        ASSERT_EQ(calls.size(), 3u);
        const std::string temp = calls[0].substr(std::string("fsync ").size());
        EXPECT_TRUE(temp.starts_with(folder.toStdString() + "/.2024-03-07.json.")) << calls[0];
        EXPECT_EQ(calls[1], "rename " + temp + " " + path.toStdString());
        EXPECT_EQ(calls[2], "fsync " + folder.toStdString());
    }
}

}  // namespace
}  // namespace vintrel
