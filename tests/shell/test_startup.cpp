/*
 * Checks the rules the shell applies at start-up: which command-line argument counts as a project
 * to open, which exceptions a project load survives, and how a command-line load logs or passes on
 * its failures. It also covers the dark palette and its application to the running program, work
 * deferred to a window's first paint, a warm-up object running beside the GUI thread, and the
 * Windows file-association writes made through a recording registry. Data rows write "@" for the
 * temporary folder, replaced in each test body before any comparison.
 */
#include "test_shell.h"

#include "shell_test_support.h"
#include "desktop/file_association.h"
#include "desktop/file_association_registry.h"
#include "app/application.h"
#include "app/window_warm_up.h"
#include "project/project_file.h"
#include "shell/helpers.h"
#include "shell/palette.h"
#include "shell/startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QStyle>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>

using namespace qw;
using namespace qw::test;

// Lets std::exception_ptr and QPalette::ColorRole be stored in QVariant, as QtTest data columns
// need.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(QPalette::ColorRole)

void ShellTest::project_argument_data() {
    QTest::addColumn<QStringList>("args");       // after the program name; "@" stands for the test folder
    QTest::addColumn<QString>("expected");       // "" when nothing is loaded

    QTest::newRow("no argument") << QStringList{} << "";
    QTest::newRow("existing project") << QStringList{"@/trip.quiltwick"} << "@/trip.quiltwick";
    // The extension matches without regard to case, as the capital and mixed-case rows show.
    QTest::newRow("extension in capitals") << QStringList{"@/LOUD.QUILTWICK"} << "@/LOUD.QUILTWICK";
    QTest::newRow("mixed case extension") << QStringList{"@/Mixed.QuiltWick"} << "@/Mixed.QuiltWick";
    QTest::newRow("json file ignored") << QStringList{"@/trip.json"} << "";
    // The argument must name an existing file; gone.quiltwick is never created.
    QTest::newRow("missing project ignored") << QStringList{"@/gone.quiltwick"} << "";
    // Only the first argument after the program name is examined, so a non-project there hides a
    // valid project later.
    QTest::newRow("only the first argument counts") << QStringList{"@/trip.json", "@/trip.quiltwick"} << "";
    QTest::newRow("further arguments ignored") << QStringList{"@/trip.quiltwick", "@/LOUD.QUILTWICK"}
                                                << "@/trip.quiltwick";
    QTest::newRow("empty argument") << QStringList{""} << "";
    // The name ends in the letters of the extension but lacks the dot, so it is rejected.
    QTest::newRow("extension without dot") << QStringList{"@/tripquiltwick"} << "";
}

void ShellTest::project_argument() {
    QFETCH(QStringList, args);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    // Every candidate except the missing one is created empty; only the name matters here.
    for (const char* name : {"trip.quiltwick", "LOUD.QUILTWICK", "Mixed.QuiltWick", "trip.json", "tripquiltwick"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The program name comes first, as in argv, and project_argument looks past it.
    QStringList full{QStringLiteral("/usr/bin/quiltwick")};
    // a is a copy, so replace() edits it without touching args.
    for (QString a : args) full << a.replace(QLatin1Char('@'), dir.path());
    expected.replace(QLatin1Char('@'), dir.path());

    // An empty optional and an expected "" meet through value_or.
    const std::optional<QString> got = qw::project_argument(full);
    QCOMPARE(got.value_or(QString()), expected);
}

// survived says whether is_project_load_error counts the exception as a load failure to report.
// File, system, invalid-argument, out-of-range, JSON parse and type errors and the project
// reader's refusal count. bad_alloc, a bare runtime_error, a non-class value and a null pointer do
// not.
void ShellTest::project_load_errors_data() {
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<bool>("survived");

    QTest::newRow("file error") << std::make_exception_ptr(std::filesystem::filesystem_error(
                                       "open", std::make_error_code(std::errc::permission_denied)))
                                << true;
    QTest::newRow("system error") << std::make_exception_ptr(
                                         std::system_error(std::make_error_code(std::errc::io_error)))
                                  << true;
    QTest::newRow("bad value") << std::make_exception_ptr(std::invalid_argument("bad fps")) << true;
    QTest::newRow("out of range value") << std::make_exception_ptr(std::out_of_range("index")) << true;
    // Real exceptions from the JSON library and from parse_project are captured instead of built
    // by hand, so the rows hold exactly what those calls throw.
    nlohmann::json bad_json;
    std::exception_ptr parse_error, type_error;
    try {
        bad_json = nlohmann::json::parse("{\"items\": [");
    } catch (...) {
        parse_error = std::current_exception();
    }
    try {
        (void)nlohmann::json(5).get<std::string>();
    } catch (...) {
        type_error = std::current_exception();
    }
    std::exception_ptr project_error;
    try {
        (void)parse_project(QByteArray(R"({"media_items": [1]})"), QStringLiteral("/p"));
    } catch (...) {
        project_error = std::current_exception();
    }
    QTest::newRow("malformed json") << parse_error << true;
    QTest::newRow("project file the reader refuses") << project_error << true;
    QTest::newRow("wrong json type") << type_error << true;
    QTest::newRow("out of memory") << std::make_exception_ptr(std::bad_alloc()) << false;
    QTest::newRow("other runtime error") << std::make_exception_ptr(std::runtime_error("odd")) << false;
    QTest::newRow("not a class") << std::make_exception_ptr(3) << false;
    QTest::newRow("nothing") << std::exception_ptr() << false;
}

void ShellTest::project_load_errors() {
    QFETCH(std::exception_ptr, error);
    QFETCH(bool, survived);
    QCOMPARE(is_project_load_error(error), survived);
}

// Each row gives the first argument, how the loader should fail, whether it gets called, whether
// an exception leaves load_project_argument, and the last log line expected.
void ShellTest::command_line_project_load_data() {
    QTest::addColumn<QString>("first_argument");  // "@" stands for the test folder
    QTest::addColumn<QString>("failure");         // what the loader throws: "", "json", "project", "runtime"
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("propagates");
    QTest::addColumn<QString>("log_line");

    QTest::newRow("loads") << "@/trip.quiltwick" << "" << true << false << "";
    // The argument is not a project, so the loader is never called and its failure setting never
    // acts.
    QTest::newRow("ignored argument") << "@/trip.json" << "json" << false << false << "";
    QTest::newRow("malformed project logged")
        << "@/trip.quiltwick" << "json" << true << false
        << "[ERROR] Quiltwick: Failed to load project from command line: "
           "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
           "unexpected end of input; expected '[', '{', or a literal";
    QTest::newRow("project the reader refuses logged")
        << "@/trip.quiltwick" << "project" << true << false
        << "[ERROR] Quiltwick: Failed to load project from command line: not a valid project file: it ends "
           "early, at line 1, column 1 (the file may not have been written or copied to the end)";
    // A plain runtime_error is not a load error, so it leaves the call unlogged.
    QTest::newRow("other failure escapes") << "@/trip.quiltwick" << "runtime" << true << true << "";
}

void ShellTest::command_line_project_load() {
    QFETCH(QString, first_argument);
    QFETCH(QString, failure);
    QFETCH(bool, loaded);
    QFETCH(bool, propagates);
    QFETCH(QString, log_line);

    QTemporaryDir dir;
    for (const char* name : {"trip.quiltwick", "trip.json"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // replace() edits first_argument in place and returns it, so path and first_argument are the
    // same text.
    const QString path = first_argument.replace(QLatin1Char('@'), dir.path());
    LogSession log;
    QString seen;
    bool escaped = false;
    try {
        // load_project_argument returns whether it called the loader; the lambda notes the path,
        // then fails as the row says.
        const bool called = load_project_argument({QStringLiteral("quiltwick"), path}, [&](const QString& p) {
            seen = p;
            if (failure == QLatin1String("json")) {
                const nlohmann::json parsed = nlohmann::json::parse("");
                Q_UNUSED(parsed);
            }
            if (failure == QLatin1String("project")) (void)read_project_document(p);  // the empty file
            if (failure == QLatin1String("runtime")) throw std::runtime_error("window gone");
        });
        QCOMPARE(called, loaded);
    } catch (const std::runtime_error&) {
        escaped = true;
    }
    // Only a runtime_error leaving the call sets escaped, and the row's propagates value must
    // agree.
    QCOMPARE(escaped, propagates);
    // seen holds the path only when the loader was called.
    QCOMPARE(seen, loaded ? path : QString());
    const QStringList lines = log.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (log_line.isEmpty()) {
        QCOMPARE(lines, QStringList());
    } else {
        // The reader logs the parser's own words before the person's.
        const bool reader = failure == QLatin1String("project");
        // A reader refusal logs two records, the reader's WARNING and then the caller's ERROR; the
        // other failures log one.
        QCOMPARE(lines.size(), reader ? 2 : 1);
        if (reader)
            QVERIFY2(lines[0].endsWith("[WARNING] Quiltwick: Project file is not valid JSON: "
                                       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
                                       "while parsing value - unexpected end of input; expected '[', '{', or a literal"),
                     qPrintable(lines[0]));
        QVERIFY2(lines.last().endsWith(log_line), qPrintable(lines.last()));
    }
}

void ShellTest::dark_palette_data() {
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::addColumn<QString>("color");
    QTest::newRow("Window") << QPalette::Window << "#202020";
    QTest::newRow("WindowText") << QPalette::WindowText << "#ffffff";
    QTest::newRow("Base") << QPalette::Base << "#181818";
    QTest::newRow("AlternateBase") << QPalette::AlternateBase << "#2b2b2b";
    QTest::newRow("ToolTipBase") << QPalette::ToolTipBase << "#ffffff";
    QTest::newRow("ToolTipText") << QPalette::ToolTipText << "#ffffff";
    QTest::newRow("Text") << QPalette::Text << "#ffffff";
    QTest::newRow("Button") << QPalette::Button << "#333333";
    QTest::newRow("ButtonText") << QPalette::ButtonText << "#ffffff";
    QTest::newRow("BrightText") << QPalette::BrightText << "#ff0000";
    QTest::newRow("Highlight") << QPalette::Highlight << "#0078d4";
    QTest::newRow("HighlightedText") << QPalette::HighlightedText << "#ffffff";
}

void ShellTest::dark_palette() {
    QFETCH(QPalette::ColorRole, role);
    QFETCH(QString, color);

    // A base whose every colour differs from the dark ones shows which roles were set.
    QPalette base;
    // Each group gets blue group*10+3, so every base colour differs from the dark ones and between
    // groups, and any role copied or changed is caught.
    for (int group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (int r = 0; r < QPalette::NColorRoles; ++r)
            base.setColor(QPalette::ColorGroup(group), QPalette::ColorRole(r), QColor(1, 2, group * 10 + 3));
    const QPalette dark = make_dark_palette(base);
    const QList<PaletteColor> table = dark_palette_colors();

    for (int group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Each table colour is set the same in all three groups.
        QCOMPARE(dark.color(QPalette::ColorGroup(group), role).name(), color);
        // Roles outside the table keep the base colours.
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            // A role counts as named when any table entry carries it; others must equal the base
            // exactly.
            const bool named = std::any_of(table.begin(), table.end(),
                                           [r](const PaletteColor& c) { return c.role == r; });
            if (!named)
                QCOMPARE(dark.color(QPalette::ColorGroup(group), QPalette::ColorRole(r)),
                         base.color(QPalette::ColorGroup(group), QPalette::ColorRole(r)));
        }
    }
    // The table holds exactly the twelve roles of the data rows.
    QCOMPARE(table.size(), 12);
}

// Changes the application's style and palette, and the previous ones are put back at the end.
void ShellTest::dark_theme_on_application() {
    const QPalette before = QApplication::palette();
    const QString style_before = QApplication::style()->name();
    apply_dark_theme(*qApp);
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
    // The Disabled and Inactive groups get the dark colours as well as Active.
    QCOMPARE(QApplication::palette().color(QPalette::Disabled, QPalette::Window).name(), QStringLiteral("#202020"));
    QCOMPARE(QApplication::palette().color(QPalette::Inactive, QPalette::Highlight).name(), QStringLiteral("#0078d4"));
    QApplication::setStyle(style_before);
    QApplication::setPalette(before);
}

void ShellTest::work_after_the_first_paint() {
    // Counts the window's paints as they are delivered.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            // Returning false lets every paint event still reach the window.
            return false;
        }
    } counter;
    auto window = std::make_unique<QWidget>();
    window->resize(120, 80);
    window->installEventFilter(&counter);
    QList<int> paints_seen_by_work;
    // Each run of the work appends the paint count at that moment, so the list's size counts runs
    // and its values show the paints before them.
    run_after_first_paint(window.get(), [&] { paints_seen_by_work << counter.paints; });
    QCoreApplication::processEvents();
    // Events processed while the window is hidden must not run the work.
    QVERIFY(paints_seen_by_work.isEmpty());  // nothing painted yet

    window->show();
    // QTRY_COMPARE keeps processing events until the work has run once or the wait times out.
    QTRY_COMPARE(paints_seen_by_work.size(), 1);
    QVERIFY(paints_seen_by_work[0] >= 1);
    // A further forced repaint must not run the work again.
    window->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(paints_seen_by_work.size(), 1);  // once only

    // A window closed and deleted before its first paint runs nothing.
    auto gone = std::make_unique<QWidget>();
    bool ran = false;
    run_after_first_paint(gone.get(), [&] { ran = true; });
    // The window is deleted before any paint, so the pending work must go with it and never run.
    gone.reset();
    QCoreApplication::processEvents();
    QVERIFY(!ran);
}

void ShellTest::window_warm_up_beside_the_gui_thread() {
    // The warm-up reads an image and measures the upright and italic faces on
    // its own thread while this one reads and measures too: each side gets
    // what it gets with no warm-up at all, during it and after it.
    const QString icon = get_asset_path(QStringLiteral("icons/up_arrow.png"));
    const QString text = QStringLiteral("Select a single video or image file to preview.");
    QFont italic = QApplication::font();
    italic.setItalic(true);
    QList<QImage> images;
    QList<int> widths;
    // Each round keeps a fresh WindowWarmUp alive while this thread loads the icon and measures,
    // and destroys it when the round ends.
    for (int round = 0; round < 3; ++round) {
        const WindowWarmUp warm_up;
        images << QImage(icon);
        widths << QFontMetrics(QApplication::font()).horizontalAdvance(text) << QFontMetrics(italic).horizontalAdvance(text);
    }
    // The reference image and widths are taken after every warm-up has ended.
    const QImage alone(icon);
    QVERIFY(!alone.isNull());
    for (const QImage& image : images) QCOMPARE(image, alone);
    // widths holds pairs, upright then italic, one pair per round.
    for (qsizetype i = 0; i < widths.size(); i += 2) {
        QCOMPARE(widths[i], QFontMetrics(QApplication::font()).horizontalAdvance(text));
        QCOMPARE(widths[i + 1], QFontMetrics(italic).horizontalAdvance(text));
    }
}

namespace {

// The registry and the shell, recorded.
class RecordingRegistry final : public AssociationRegistry {
public:
    int fail_at = -1;  // index of the write that fails
    QStringList writes;
    bool notified = false;

    // Records each write as "key = value" and returns an empty string. At the write whose index is
    // fail_at it records FAILED and returns an error text instead.
    std::string write_default_value(const std::wstring& key, const std::wstring& value) override {
        if (int(writes.size()) == fail_at) {
            writes << QStringLiteral("FAILED");
            return "[WinError 5] Access is denied";
        }
        writes << QString::fromStdWString(key) + QStringLiteral(" = ") + QString::fromStdWString(value);
        return {};
    }
    std::string notify_associations_changed() override {
        notified = true;
        return {};
    }
};

}  // namespace

// written counts how many of the four expected writes succeed, and fail_at -1 never fails. Only
// win32 writes; linux and darwin do nothing and log nothing. A missing icon logs a warning before
// any write. A failing third write leaves the first two, sends no notification and logs the error
// text.
void ShellTest::file_association_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("icon_exists");
    QTest::addColumn<int>("fail_at");
    QTest::addColumn<int>("written");
    QTest::addColumn<bool>("notified");
    QTest::addColumn<QString>("log_line");  // "" for no record at all

    QTest::newRow("linux does nothing") << "linux" << true << -1 << 0 << false << "";
    QTest::newRow("macos does nothing") << "darwin" << true << -1 << 0 << false << "";
    QTest::newRow("windows without icon") << "win32" << false << -1 << 0 << false
                                          << "[WARNING] Quiltwick: Icon file not found for association: @";
    QTest::newRow("windows") << "win32" << true << -1 << 4 << true
                             << "[INFO] Quiltwick: Successfully registered .quiltwick file association and icon "
                                "in Windows Registry.";
    QTest::newRow("windows, third write fails") << "win32" << true << 2 << 2 << false
                                                << "[WARNING] Quiltwick: Could not register file association: "
                                                   "[WinError 5] Access is denied";
}

void ShellTest::file_association() {
    QFETCH(QString, platform);
    QFETCH(bool, icon_exists);
    QFETCH(int, fail_at);
    QFETCH(int, written);
    QFETCH(bool, notified);
    QFETCH(QString, log_line);

    QTemporaryDir dir;
    const QString icon = dir.filePath(QStringLiteral("icon.ico"));
    if (icon_exists) {
        QFile f(icon);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The path holds spaces, so the open command must quote it.
    const QString exe = QStringLiteral("C:\\Program Files\\Quiltwick\\Quiltwick.exe");
    RecordingRegistry registry;
    registry.fail_at = fail_at;
    LogSession log(true);
    register_file_association(platform, icon, exe, registry);

    // The expected writes in order: the extension to the type name, its display name, the icon
    // path, and the open command with the program and %1 each quoted.
    const QStringList expected_writes{
        QStringLiteral("Software\\Classes\\.quiltwick = Quiltwick.Project"),
        QStringLiteral("Software\\Classes\\Quiltwick.Project = Quiltwick Project File"),
        QStringLiteral("Software\\Classes\\Quiltwick.Project\\DefaultIcon = ") + icon,
        QStringLiteral("Software\\Classes\\Quiltwick.Project\\shell\\open\\command = "
                       "\"C:\\Program Files\\Quiltwick\\Quiltwick.exe\" \"%1\""),
    };
    // FAILED markers are dropped, so only successful writes are compared with the first written
    // entries.
    QStringList successful = registry.writes;
    successful.removeAll(QStringLiteral("FAILED"));
    QCOMPARE(successful, expected_writes.mid(0, written));
    QCOMPARE(registry.notified, notified);

    const QStringList lines = log.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (log_line.isEmpty()) {
        QCOMPARE(lines, QStringList());
    } else {
        QCOMPARE(lines.size(), 1);
        // "@" in the row stands for the icon path, which varies per run.
        QVERIFY2(lines[0].endsWith(log_line.replace(QLatin1Char('@'), icon)), qPrintable(lines[0]));
    }
}
