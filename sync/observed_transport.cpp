/*
 * Passes requests on to another transport and notes how they were answered in one shared
 * ServerAnswers. start() hands the request to the inner transport at once and returns a pending
 * whose finish() notes the reply as it goes by, so a request that is never finished is never
 * noted. The ServerAnswers is held by reference and must outlive the transport and its pendings.
 */
#include "observed_transport.h"

namespace {

class ObservedPending : public DavTransport::Pending
{
public:
    ObservedPending(std::unique_ptr<DavTransport::Pending> inner, const DavRequest &request,
        ServerAnswers &answers)
        : m_inner(std::move(inner))
        , m_request { request.method, request.url, QByteArray(), DavHeaders() }
        , m_answers(answers)
    {
    }
    DavReply finish() override
    {
        DavReply reply = m_inner->finish();
        m_answers.note(m_request, reply);
        return reply;
    }

private:
    std::unique_ptr<DavTransport::Pending> m_inner;
    DavRequest m_request; // only what names it in a message
    ServerAnswers &m_answers;
};

} // namespace

WatchBackoff::Outcome ServerAnswers::outcome() const
{
    using Outcome = WatchBackoff::Outcome;
    // Several flags can be set in one attempt: a 503 and a 401 together give Refused.
    return refused   ? Outcome::Refused
        : failing    ? Outcome::ServerError
        : unanswered ? Outcome::Unreachable
                     : Outcome::Reached;
}

void ServerAnswers::note(const DavRequest &request, const DavReply &reply)
{
    // A 404 or 412 counts as an answer: it sets no flag and is not the first problem.
    const bool problem = reply.status == 0 || reply.status == 401 || reply.status >= 500;
    if (!problem)
        return;
    unanswered = unanswered || reply.status == 0;
    refused = refused || reply.status == 401;
    failing = failing || reply.status >= 500;
    if (firstProblem.isEmpty())
        firstProblem = describe(request.method, request.url, reply);
}

ObservedTransport::ObservedTransport(std::unique_ptr<DavTransport> inner, ServerAnswers &answers)
    : m_inner(std::move(inner))
    , m_answers(answers)
{
}

std::unique_ptr<DavTransport::Pending> ObservedTransport::start(const DavRequest &request)
{
    return std::make_unique<ObservedPending>(m_inner->start(request), request, m_answers);
}
