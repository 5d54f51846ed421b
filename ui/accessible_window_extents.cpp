#include "accessible_window_extents.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QRect>

#include <optional>

namespace {

// Where Qt's bridge keeps every object: below one path, on the connection it names "a11y".
const QString BridgeConnection = QStringLiteral("a11y");
const QString ObjectsPath = QStringLiteral("/org/a11y/atspi/accessible");
const QString ComponentInterface = QStringLiteral("org.a11y.atspi.Component");

// AT-SPI's coordinate types; the screen's the bridge answers right.
constexpr uint WindowCoordinates = 1;
constexpr uint ParentCoordinates = 2;

// The bridge names each object by its accessible id below the objects' path.
QAccessibleInterface *interfaceAt(const QString &path)
{
    if (!path.startsWith(ObjectsPath + u'/'))
        return nullptr;
    bool isId = false;
    const QAccessible::Id id = QStringView(path).mid(ObjectsPath.size() + 1).toUInt(&isId);
    QAccessibleInterface *object = isId ? QAccessible::accessibleInterface(id) : nullptr;
    return object && object->isValid() ? object : nullptr;
}

// The top-level window that holds `object`: the ancestor the application holds.
QAccessibleInterface *windowOf(QAccessibleInterface *object)
{
    for (QAccessibleInterface *parent = object->parent();
         parent && parent->role() != QAccessible::Application; parent = object->parent())
        object = parent;
    return object;
}

// The object's rectangle measured from the top left corner of its window or of its parent.
std::optional<QRect> relativeRect(const QString &path, uint coordinates)
{
    if (coordinates != WindowCoordinates && coordinates != ParentCoordinates)
        return std::nullopt;
    QAccessibleInterface *object = interfaceAt(path);
    if (!object)
        return std::nullopt;
    QAccessibleInterface *origin
        = coordinates == WindowCoordinates ? windowOf(object) : object->parent();
    // The application has no place of its own: parent coordinates of a window are the screen's.
    return object->rect().translated(origin ? -origin->rect().topLeft() : QPoint());
}

QVariant rectangleArgument(const QRect &rect)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << rect.x() << rect.y() << rect.width() << rect.height();
    argument.endStructure();
    return QVariant::fromValue(argument);
}

// The reply's arguments where the message asks for a place relative to a window or a parent.
std::optional<QVariantList> relativeAnswer(const QDBusMessage &message)
{
    if (message.type() != QDBusMessage::MethodCallMessage
        || message.interface() != ComponentInterface)
        return std::nullopt;
    const QVariantList arguments = message.arguments();
    const QString member = message.member();
    if ((member == u"GetExtents" || member == u"GetPosition") && message.signature() == u"u") {
        const std::optional<QRect> rect = relativeRect(message.path(), arguments[0].toUInt());
        if (!rect)
            return std::nullopt;
        if (member == u"GetExtents")
            return QVariantList { rectangleArgument(*rect) };
        return QVariantList { rect->x(), rect->y() };
    }
    if (member == u"Contains" && message.signature() == u"iiu") {
        const std::optional<QRect> rect = relativeRect(message.path(), arguments[2].toUInt());
        if (!rect)
            return std::nullopt;
        return QVariantList { rect->contains(arguments[0].toInt(), arguments[1].toInt()) };
    }
    return std::nullopt;
}

// Answers the relative places itself and hands everything else to the bridge it stands before.
class RelativeExtentsFront : public QDBusVirtualObject
{
public:
    explicit RelativeExtentsFront(QDBusVirtualObject *bridge)
        : QDBusVirtualObject(bridge)
        , bridge(bridge)
    {
    }

    QString introspect(const QString &path) const override
    {
        return bridge ? bridge->introspect(path) : QString();
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (const std::optional<QVariantList> answer = relativeAnswer(message))
            return connection.send(message.createReply(*answer));
        return bridge && bridge->handleMessage(message, connection);
    }

private:
    QPointer<QDBusVirtualObject> bridge;
};

// The bridge registers its objects once it has reached the accessibility bus, right after it has
// told the observers that accessibility is on.
void standInFront()
{
    QDBusConnection bus(BridgeConnection);
    if (!bus.isConnected())
        return;
    auto *bridge = qobject_cast<QDBusVirtualObject *>(bus.objectRegisteredAt(ObjectsPath));
    if (!bridge || dynamic_cast<RelativeExtentsFront *>(bridge))
        return;
    // A child of the bridge's object, so it goes with it.
    auto *front = new RelativeExtentsFront(bridge);
    bus.unregisterObject(ObjectsPath);
    if (!bus.registerVirtualObject(ObjectsPath, front, QDBusConnection::SubPath)) {
        delete front;
        bus.registerVirtualObject(ObjectsPath, bridge, QDBusConnection::SubPath);
    }
}

const QString WatchName = QStringLiteral("tovrin-relative-extents");

class ActivationWatch : public QObject, public QAccessible::ActivationObserver
{
public:
    explicit ActivationWatch(QObject *application)
        : QObject(application)
    {
        setObjectName(WatchName);
        QAccessible::installActivationObserver(this);
        standInFrontSoon();
    }

    ~ActivationWatch() override { QAccessible::removeActivationObserver(this); }

    void accessibilityActiveChanged(bool active) override
    {
        if (active)
            standInFrontSoon();
    }

private:
    void standInFrontSoon()
    {
        QMetaObject::invokeMethod(this, &standInFront, Qt::QueuedConnection);
    }
};

} // namespace

void answerWindowRelativeExtents(QObject *application)
{
    if (application && !application->findChild<QObject *>(WatchName, Qt::FindDirectChildrenOnly))
        new ActivationWatch(application);
}
