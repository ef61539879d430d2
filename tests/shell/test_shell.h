/*
 * Declares the QtTest object that holds every shell test; each private slot is a test function,
 * and a slot ending in _data supplies the rows its partner runs with. The slots are defined across
 * the topic files named in the section comments. The main file runs them under the application's
 * own class and compiles this header's moc output. Adding a test needs its declaration here and
 * its definition in a topic file.
 */
#pragma once

#include <QObject>

// The application shell: log, exception hook, helpers, palette, start-up rules
// and the file association. The slots live in several files by topic.
class ShellTest : public QObject {
    Q_OBJECT

private slots:
    // test_log.cpp
    void log_line_layout_and_thresholds_data();
    // QtTest runs this once per row added by the _data slot above it, naming any failure by that
    // row's name.
    void log_line_layout_and_thresholds();
    void log_message_formatting_data();
    void log_message_formatting();
    void log_appends_on_second_start();
    void log_records_never_interleave();
    void log_exception_record_data();
    void log_exception_record();
    void log_without_usable_folder_data();
    void log_without_usable_folder();
    void qt_warnings_reach_the_log();

    // test_exceptions.cpp
    void exception_escaping_event_loop_is_logged_data();
    void exception_escaping_event_loop_is_logged();
    void exception_outside_event_loop_ends_process_data();
    void exception_outside_event_loop_ends_process();

    // test_copy.cpp
    void safe_copy2_keeps_contents_times_and_mode();
    void safe_copy2_missing_source_raises_at_once();
    void safe_copy2_gives_up_on_read_only_folder();
    void safe_copy2_replaces_read_only_file_via_backup();
    void safe_copy2_restores_destination_when_backup_copy_fails();
    void safe_copy2_refuses_copy_onto_itself();
    void safe_copy2_backup_name_layout();

    // test_helpers.cpp
    void normalize_project_path_data();
    void normalize_project_path();
    void normalize_separators_and_drive_data();
    void normalize_separators_and_drive();
    void asset_lookup_order_data();
    void asset_lookup_order();
    void asset_lookup_in_build_tree();
    void thread_guards();
    void stopping_a_thread_waits_for_its_end_data();
    void stopping_a_thread_waits_for_its_end();
    void system_font_name_data();
    void system_font_name();
    void plain_json_error_data();
    void plain_json_error();

    // test_startup.cpp
    void project_argument_data();
    void project_argument();
    void project_load_errors_data();
    void project_load_errors();
    void command_line_project_load_data();
    void command_line_project_load();
    void dark_palette_data();
    void dark_palette();
    void dark_theme_on_application();
    void work_after_the_first_paint();
    void window_warm_up_beside_the_gui_thread();
    void file_association_data();
    void file_association();
};
