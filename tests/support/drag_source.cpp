// A window that drags a text into other programs, as a file manager or a browser would: pressing
// the mouse in it starts a drag of the UTF-8 bytes given in hex as the first argument. When the
// drag has ended (the target has taken the drop), the file named by the second argument is made.
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QWidget>

namespace {

class DragSource : public QWidget
{
public:
    DragSource(const QString &text, const QString &doneFile)
        : m_text(text)
        , m_doneFile(doneFile)
    {
        setWindowTitle(QStringLiteral("Drag source"));
        setFixedSize(200, 100);
    }

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setText(m_text);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
        QFile done(m_doneFile);
        done.open(QIODevice::WriteOnly);
    }

private:
    QString m_text;
    QString m_doneFile;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 3)
        return 2;
    DragSource source(
        QString::fromUtf8(QByteArray::fromHex(argv[1])), QString::fromLocal8Bit(argv[2]));
    source.move(20, 20);
    source.show();
    return application.exec();
}
