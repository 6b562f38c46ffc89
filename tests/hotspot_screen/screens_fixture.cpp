// The screen-test helpers (a window per screen, label and widget lookups), built into this program.
#include "screens/screens_fixture.cpp"
