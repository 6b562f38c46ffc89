// The setup hotspot's test bench, built into this program as well.
#include "hotspot/hotspot_fixture.cpp"
