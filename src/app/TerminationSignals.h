#pragma once

#include <QObject>

class QSocketNotifier;

namespace vintrel {

// Brings SIGTERM, SIGINT and SIGHUP (kill, Ctrl-C, logout) into the event loop,
// so they end the process through the normal quit and its last flush. The
// handler only writes the signal number into a socket pair; the notifier reads
// it on the main thread. SIGPIPE no longer ends the process. One instance per
// process.
class TerminationSignals : public QObject {
    Q_OBJECT
  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

  signals:
    void received(int signal);

  private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vintrel
