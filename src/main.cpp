#include "shell/widgets/Application.h"

int main(int argc, char** argv)
{
    return runVelmora(argc, argv);
}
