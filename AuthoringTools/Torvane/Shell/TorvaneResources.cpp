#include "AuthoringTools/Torvane/Shell/TorvaneResources.h"

#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"

#include <QtGlobal>

// The resource tree is compiled into the program's static library; naming its
// initialiser here is what links it in.
static void init_interface_resources()
{
    Q_INIT_RESOURCE(torvane);
}

void register_torvane_resources()
{
    static const bool registered = [] {
        init_interface_resources();
        register_test_answers_for_qml();
        return true;
    }();
    (void)registered;
}
