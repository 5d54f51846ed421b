#pragma once

#include "dav_transport.h"
#include "watch_backoff.h"

#include <QString>
#include <memory>

// How the server answered the requests of one attempt.
struct ServerAnswers
{
    bool unanswered = false; // a request got no HTTP answer
    bool refused = false; // 401
    bool failing = false; // 5xx
    QString firstProblem; // the first of these, described

    // The attempt as a watcher's backoff takes it: a refused login counts first, since asking
    // again soon would not mend it.
    WatchBackoff::Outcome outcome() const;
    // Takes the answer to one request.
    void note(const DavRequest &request, const DavReply &reply);
};

// A transport that passes every request on to `inner` and notes how each was answered.
class ObservedTransport : public DavTransport
{
public:
    ObservedTransport(std::unique_ptr<DavTransport> inner, ServerAnswers &answers);
    std::unique_ptr<Pending> start(const DavRequest &request) override;

private:
    std::unique_ptr<DavTransport> m_inner;
    ServerAnswers &m_answers;
};
