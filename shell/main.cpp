#include "shell/my_application.h"
int main(int argc, char** argv) { return lumenvia_shell_main(argc, argv); }
