#include "shell/my_application.h"
int lumenvia_shell_main(int, char**) { return 0; }
