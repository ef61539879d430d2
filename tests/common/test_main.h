#pragma once

// Test entry points that give every test process its own temporary HOME and
// XDG_CONFIG_HOME, so that settings, the log and ~/Videos/Quiltwick never touch
// the real account. Use QW_TEST_MAIN (widgets), QW_TEST_GUI_MAIN (gui) or
// QW_TEST_GUILESS_MAIN (core) instead of the QTest macros.

#include <QCoreApplication>
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#endif
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace qw::test {

// Made before the application object; removed when the process ends.
inline QTemporaryDir& isolated_home() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quiltwick-test-home-XXXXXX"));
    return dir;
}

inline void isolate_home() {
    const QByteArray home = isolated_home().path().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

template <typename App, typename TestObject>
int run_tests(int argc, char** argv) {
    isolate_home();
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    App app(argc, argv);
    TestObject tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

}  // namespace qw::test

#ifdef QT_WIDGETS_LIB
#define QW_TEST_MAIN(TestObject) \
    int main(int argc, char** argv) { return qw::test::run_tests<QApplication, TestObject>(argc, argv); }
#endif
#define QW_TEST_GUI_MAIN(TestObject) \
    int main(int argc, char** argv) { return qw::test::run_tests<QGuiApplication, TestObject>(argc, argv); }
#define QW_TEST_GUILESS_MAIN(TestObject) \
    int main(int argc, char** argv) { return qw::test::run_tests<QCoreApplication, TestObject>(argc, argv); }
