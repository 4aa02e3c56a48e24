#pragma once

class QString;

// What the program does before its first Qt object exists: it makes sure this process
// runs OpenMP with the passive wait policy, starting itself again in place when it does
// not. The process image is replaced (execv of /proc/self/exe with the same arguments),
// so the process id stays and whoever waits for the program gets the final exit code.

// Reads OMP_WAIT_POLICY and tells whether it is exactly "PASSIVE" (an unset variable gives
// false). Silent, unless TORVANE_TRACE_STARTUP is set and not empty: then it prints
// "OMP_WAIT_POLICY = %s\n" with the value ("(null)" when unset).
bool is_wait_policy_passive();

// True when the wait policy is already passive or cannot be made passive in this
// process's environment; then start-up carries on here. Otherwise the variable is set
// and the program replaces itself; that only returns (false) when the replacement fails,
// after the "find" or "launch" message.
bool relaunch_if_needed(int argc, char** argv);

// Replaces this process by its own executable with the same arguments. Returns only on
// failure, after report_launch_failure with "find" (no executable) or "launch".
bool launch_application(int argc, char** argv);

// "Torvane Launcher: failed to <verb> Torvane application at:\n\"<path>\"": a critical
// message box when a display can show one (a temporary application object is made when
// none exists), otherwise standard error; never blocks without a display.
void report_launch_failure(const QString& program_path, const char* verb);

// The message text of report_launch_failure.
QString launch_failure_text(const QString& program_path, const char* verb);

// Installs the skin and hair finder factory of the face engine and switches the learned
// skin and hair finders off, so the mattes come from the face kinds' shape priors alone.
// Called by main before the application object exists, before any engine runs.
void install_skin_hair_finders();
