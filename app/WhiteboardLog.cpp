#include "app/WhiteboardLog.h"

#include <QApplication>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "engine/services/DataApp.h"
#include "whiteboard/command/WbLogTarget.h"
#include "whiteboard/transport/WhiteBoardSession.h"

namespace zavrel::app {

namespace {

void print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class PrintingHost : public whiteboard::WbSessionHost {
public:
    void showProgress(const std::string& text) override { print("whiteboard: " + text); }
    void hideProgress() override {}
    void setInviteEnabled(bool) override {}
    void setConnectTitle(const std::string& title) override {
        if (title == "Disconnect") print("whiteboard: joined");
    }
    void showAlert(const std::string& title, const std::string& message) override {
        print("whiteboard: " + title + ": " + message);
    }
    void returnToCall() override {
        print("whiteboard: the membership ended");
        QApplication::exit(1);
    }
};

} // namespace

int runWhiteboardLog(const std::string& hostPort, const std::string& group, const std::string& password) {
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        std::fprintf(stderr, "--whiteboard-log needs HOST:PORT, not \"%s\"\n", hostPort.c_str());
        return 2;
    }
    whiteboard::WbSessionConfig config;
    config.server = hostPort.substr(0, colon);
    config.port = std::atoi(hostPort.c_str() + colon + 1);
    config.group = group;
    config.groupPass = password;
    config.user = engine::DataApp::getInstance().username();
    if (config.user.empty()) config.user = "watcher-" + std::to_string(getpid());
    config.identity = config.user;
    whiteboard::WbLogTarget target(print);
    PrintingHost host;
    auto session = std::make_unique<whiteboard::WhiteBoardSession>(config, target, &host);
    target.onDocumentInformation = [s = session.get()] { s->documentsSynchronised(); };
    session->appear();
    const int result = QApplication::exec();
    session->detachHost();
    session.reset();
    return result;
}

} // namespace zavrel::app
