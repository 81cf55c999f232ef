// The main of every GUI test: a warning or critical message from Qt during a
// test fails that test. Such a message means a widget, layout, connection or
// style was set up wrongly, which the panel hides from the operator.
#include <QtGlobal>
#include <QString>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

QtMessageHandler previousHandler = nullptr;
std::atomic<bool> warnedOutsideTest{false};

void failOnWarning(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (previousHandler)
        previousHandler(type, context, message); // still printed as usual
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (::testing::UnitTest::GetInstance()->current_test_info())
        ADD_FAILURE() << "Qt said: " << message.toStdString();
    else
        warnedOutsideTest = true;
}

} // namespace

// Qt warns when a session has no runtime folder (CI, containers); a test run
// gets a private one of its own, as a desktop session would provide.
struct RuntimeFolder {
    std::string path;
    RuntimeFolder() {
        if (std::getenv("XDG_RUNTIME_DIR"))
            return;
        std::string name = (std::filesystem::temp_directory_path() / "pelkor-test-runtime-XXXXXX").string();
        if (mkdtemp(name.data())) { // created with mode 0700, as Qt requires
            path = name;
            setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
        }
    }
    ~RuntimeFolder() {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    RuntimeFolder runtimeFolder;
    previousHandler = qInstallMessageHandler(failOnWarning);
    int result = RUN_ALL_TESTS();
    if (result == 0 && warnedOutsideTest) {
        std::fprintf(stderr, "Qt warned outside any test (see above)\n");
        result = 1;
    }
    return result;
}
