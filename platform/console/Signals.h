// Termination signals are only recorded; the program acts on them at its
// next safe point (never inside a regeneration, a merge or a save).
#pragma once

// Installs handlers for SIGINT, SIGTERM, SIGHUP (recorded) and for crash
// signals (terminal restored, signal re-raised).
void InstallSignalHandlers();
// Also run by the crash handler, after the terminal is restored; it must be
// async-signal-safe (the host puts drive settings back with it).
void SetCrashAction(void (*action)());
// A program that sets the keyboard's terminal modes without the screens
// (kovrin batch's raw keys) keeps the modes it found here, so that a crash
// or SIGQUIT puts them back as it puts back the screens' terminal; forgotten
// once the program has put them back itself.
void KeepTerminalModes();
void ForgetTerminalModes();
// The recorded signal number, 0 when none.
int PendingSignal();
// Records a signal as if it had arrived (0 clears the record): the terminal
// front-end's SIGHUP when its input goes away, and Ctrl-C read as a key.
void RaisePendingSignal(int signal);
// What a key read does when it finds a signal pending and no key typed: the
// program's way out. It may return (getch then gives -1).
void SetSignalAction(void (*action)());
