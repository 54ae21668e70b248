#pragma once

#include <QString>
#include <QUuid>
#include <optional>

// Asks for the category-name sheet: a new category (no original) or a rename. Every request has a fresh id,
// so asking twice for the same category opens a fresh sheet.
struct CategoryNameRequest {
    QUuid id = QUuid::createUuid();
    std::optional<QString> original;
};

// Asks for the category-deletion sheet of one category; the name is the request's identity.
struct CategoryDeleteRequest {
    QString name;
};
