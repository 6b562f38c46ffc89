// The paired-player fixture of the command tests (a player against the local CMS and broker,
// programs answered by a scripted runner), built into this program as well.
#include "commands/commands_fixture.cpp"
