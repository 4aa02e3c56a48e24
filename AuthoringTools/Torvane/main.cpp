#include <QByteArray>
#include <QCoreApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

#include "AuthoringTools/BodySculpting/Fitting/VPointAttrPredictionTF.h"
#include "AuthoringTools/Torvane/Shell/TorvaneInit.h"
#include "AuthoringTools/Torvane/Shell/TorvaneProductInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneStartup.h"
#include "FaceRetouch/FaceEditor/QZFaceEditorHost.h"
#include "Utility/Core/ZProgramErrorOutput.h"

namespace {

void show_program_error_dialog(const QString& title, const QString& text)
{
    QMessageBox::warning(nullptr, title, text);
}

bool asks_for_version(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    // OpenMP reads its wait policy when the process starts: when it is not passive the
    // program replaces itself with a run that has it.
    if (relaunch_if_needed(argc, argv))
        return 0;

    qputenv("TF_CUDNN_USE_AUTOTUNE", "0");
    install_program_error_dialog(&show_program_error_dialog);
    install_program_error_message_box();
    install_skin_hair_finders();
    install_face_editor_host();
    BodySculpting::install_point_attr_prediction();

    QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("korvalin.com"));
    QCoreApplication::setApplicationName(TorvaneProductInfo::inq_product_name(false));
    QCoreApplication::setApplicationVersion(TorvaneProductInfo::inq_application_version());

    if (asks_for_version(argc, argv)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }

    // The start-up object builds the application and runs it; it is gone before main returns.
    TorvaneInit init;
    return init.run(argc, argv);
}
