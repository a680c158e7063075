// The busy pointer over a long piece of work on the GUI thread (loading, saving,
// searching): nothing can be drawn while such work runs, so the pointer is the
// one sign of life, and it must be set before the work starts.
#pragma once

// Shows the wait pointer from its construction to its destruction, over every
// window of the program, however the work ends: a failure that throws takes the
// pointer back on its way out. Guards nest; each takes back only its own.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};
