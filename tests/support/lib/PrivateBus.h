#pragma once
// A session bus of the test process's own: a dbus-daemon started on first use, whose address
// becomes DBUS_SESSION_BUS_ADDRESS (so the program's code and every child process use it), and
// which is stopped when the process exits. Suites whose tests own well-known bus names use it
// instead of the shared bus of scripts/test; call it before anything touches the session bus.

#include <QString>

namespace tvx::test {

// The bus's address, or empty (with the reason in `error`) when no daemon could be started.
QString privateSessionBus(QString* error = nullptr);
// One more session bus of the test process (for programs that each own the same bus names at
// the same time), stopped when the process exits; its address, or empty with the reason.
QString anotherSessionBus(QString* error = nullptr);

}  // namespace tvx::test
