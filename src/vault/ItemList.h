#pragma once

#include "vault/VaultItem.h"

#include <QList>
#include <algorithm>
#include <initializer_list>
#include <iterator>

// Some of a list's items in an order of their own, sharing the list instead of copying its items: a filtered or
// ranked list of 100 000 items is then made and dropped without touching each item. Read like a const
// QList<VaultItem>; a plain list converts to one that keeps every item in its order.
class ItemList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = VaultItem;
        using difference_type = qsizetype;
        using pointer = const VaultItem*;
        using reference = const VaultItem&;

        const_iterator() = default;
        const_iterator(const ItemList* list, qsizetype at) : m_list(list), m_at(at) {}
        reference operator*() const { return m_list->at(m_at); }
        pointer operator->() const { return &m_list->at(m_at); }
        reference operator[](difference_type n) const { return m_list->at(m_at + n); }
        const_iterator& operator++() { ++m_at; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++m_at; return old; }
        const_iterator& operator--() { --m_at; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --m_at; return old; }
        const_iterator& operator+=(difference_type n) { m_at += n; return *this; }
        const_iterator& operator-=(difference_type n) { m_at -= n; return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.m_at - b.m_at; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_at <=> b.m_at; }

    private:
        const ItemList* m_list = nullptr;
        qsizetype m_at = 0;
    };
    using iterator = const_iterator;
    using value_type = VaultItem;
    using size_type = qsizetype;

    ItemList() = default;
    // Every item of the list, in its order.
    ItemList(QList<VaultItem> items) : m_source(std::move(items)), m_all(true) {} // NOLINT(google-explicit-constructor)
    ItemList(std::initializer_list<VaultItem> items) : m_source(items), m_all(true) {}
    // The items of `source` at `indexes` (each a valid index), in that order.
    ItemList(QList<VaultItem> source, QList<qsizetype> indexes)
        : m_source(std::move(source)), m_indexes(std::move(indexes)), m_all(false)
    {
    }

    qsizetype size() const { return m_all ? m_source.size() : m_indexes.size(); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }
    const VaultItem& at(qsizetype i) const { return m_all ? m_source.at(i) : m_source.at(m_indexes.at(i)); }
    const VaultItem& operator[](qsizetype i) const { return at(i); }
    const VaultItem& first() const { return at(0); }
    const VaultItem& last() const { return at(size() - 1); }
    bool contains(const VaultItem& item) const { return std::find(begin(), end(), item) != end(); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // The index in source() of the item at i.
    qsizetype sourceIndex(qsizetype i) const { return m_all ? i : m_indexes.at(i); }
    const QList<VaultItem>& source() const { return m_source; }
    // Whether both hold the same items in the same order because they share their storage.
    bool sharesWith(const ItemList& other) const
    {
        return m_all == other.m_all && m_source.constData() == other.m_source.constData() &&
               m_source.size() == other.m_source.size() &&
               (m_all || (m_indexes.constData() == other.m_indexes.constData() &&
                          m_indexes.size() == other.m_indexes.size()));
    }

    // The items copied into a list of their own.
    QList<VaultItem> toList() const
    {
        if (m_all) return m_source;
        QList<VaultItem> out;
        out.reserve(size());
        for (const VaultItem& item : *this)
            out.append(item);
        return out;
    }

    friend bool operator==(const ItemList& a, const ItemList& b)
    {
        return a.sharesWith(b) || std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    QList<VaultItem> m_source;
    QList<qsizetype> m_indexes;
    bool m_all = true;
};
