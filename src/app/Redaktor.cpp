// The project main file: brings up the application object, creates the main
// window and runs the event loop until the window closes.
#include "app/Unit4.h"
#include "vcl/Forms.h"

#include <exception>

int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (...) {
        // Only a start that cannot build the window gets here: the handlers'
        // failures are shown by the event loop and the program goes on.
        Application->ShowException(std::current_exception());
        return 1;
    }
    return 0;
}
