#pragma once
int lumenvia_shell_main(int argc, char** argv);
