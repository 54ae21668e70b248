#pragma once

#include <QString>
#include <exception>

class InfoDictionary;

// The update settings of the information dictionary, checked strictly: an https feed address ending in
// "/appcast.xml" and every signature check switched on.
class UpdateConfiguration {
public:
    class Issue : public std::exception {
    public:
        enum Case { address, signature };
        explicit Issue(Case c)
            : m_case(c)
        {
        }
        Case errorCase() const { return m_case; }
        QString errorDescription() const;
        const char* what() const noexcept override;
        bool operator==(const Issue& other) const { return m_case == other.m_case; }

    private:
        Case m_case;
    };

    // Throws Issue for the first setting that fails.
    explicit UpdateConfiguration(const InfoDictionary& infoDictionary);

    // The feed address as written in the dictionary.
    QString feedURL() const { return m_feedURL; }
    QString publicKey() const { return m_publicKey; }

private:
    QString m_feedURL;
    QString m_publicKey;
};
