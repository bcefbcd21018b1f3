/*
 * Holds the one registered application object the readers turn to, and splits mailto: links into
 * composer fields. The registration is a plain pointer that is not owned here, so whoever
 * registers must put the previous one back before going away.
 */
#include "ui/display/ReaderApplication.h"

#include <QUrlQuery>

namespace varn::ui {

ReaderApplication::~ReaderApplication() = default;

namespace {

ReaderApplication*& RegisteredReaderApplication()
{
    static ReaderApplication* application = nullptr;
    return application;
}

void AppendMailToAddresses(std::string& list, const QString& addresses)
{
    const QString trimmed = addresses.trimmed();
    if (trimmed.isEmpty())
        return;
    // The separator goes in only between entries, so blank ones leave no stray comma.
    if (!list.empty())
        list += ", ";
    list += trimmed.toStdString();
}

}  // namespace

ReaderApplication* readerApplication()
{
    return RegisteredReaderApplication();
}

ReaderApplication* setReaderApplication(ReaderApplication* application)
{
    ReaderApplication* previous = RegisteredReaderApplication();
    RegisteredReaderApplication() = application;
    return previous;
}

MailToFields mailToFields(const QUrl& url)
{
    // A link of another scheme yields empty fields. For example, "mailto:a?to=b&subject=1%2B1"
    // gives "a, b" as to and "1+1" as subject.
    MailToFields fields;
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0)
        return fields;
    AppendMailToAddresses(fields.to, url.path(QUrl::FullyDecoded));
    const QUrlQuery query(url);
    // Decoded here, once: "+" stays a plus in mailto: fields.
    for (const auto& [key, encoded] : query.queryItems(QUrl::FullyEncoded)) {
        const QString value = QUrl::fromPercentEncoding(encoded.toUtf8());
        const QString name = QUrl::fromPercentEncoding(key.toUtf8()).toLower();
        // Address fields accumulate over repeats, while subject and body keep their first
        // non-empty value.
        if (name == QLatin1String("to"))
            AppendMailToAddresses(fields.to, value);
        else if (name == QLatin1String("cc"))
            AppendMailToAddresses(fields.cc, value);
        else if (name == QLatin1String("bcc"))
            AppendMailToAddresses(fields.bcc, value);
        else if (name == QLatin1String("subject") && fields.subject.empty())
            fields.subject = value.toStdString();
        else if (name == QLatin1String("body") && fields.body.empty())
            fields.body = value.toStdString();
    }
    return fields;
}

}  // namespace varn::ui
