// The element tree behind every page, XML file and SVG picture the library
// writes. An element owns its children and the attribute objects in its map
// (a proxy in the map refers to a member attribute and owns only itself); a
// root belongs to whoever created it. Elements are not copyable. No locks: one
// thread at a time per tree, serialised by the tree's owner. Nothing is escaped
// when printing except the inner HTML of AsJavaScriptAdd. Recursion follows the
// tree, so a tree's depth is bounded only by the caller's stack.
#pragma once

#include "model/attributes.h"

#include <deque>
#include <list>
#include <map>
#include <ostream>
#include <string>

class TQDTDElementStruct;
class TQXMLComplexElement;

// What an element tells from its destructor, so that a widget manager drops
// its pointer to the element.
class TQWidgetManager_base {
public:
    TQWidgetManager_base() = default;
    TQWidgetManager_base(TQWidgetManager_base const&) = default;
    TQWidgetManager_base& operator=(TQWidgetManager_base const&) = default;
    virtual ~TQWidgetManager_base();
    // Called with an element that is being destroyed; does nothing here.
    virtual void RemoveWidgetObject(TQXMLComplexElement* element);
};

class TQXMLComplexElement {
public:
    using ElementList = std::list<TQXMLComplexElement*>;

    // An element of the given type; all other flags clear, no attributes, no
    // children, no parent, no widget manager.
    TQXMLComplexElement(std::string type, bool shortTag);
    TQXMLComplexElement(TQXMLComplexElement const&) = delete;
    TQXMLComplexElement& operator=(TQXMLComplexElement const&) = delete;

    // Called first by print: a derived class brings its attributes up to date.
    virtual void _preprint() const;
    // Tells the widget manager, then deletes the attributes (name order) and
    // the children (front to back).
    virtual ~TQXMLComplexElement();
    // Writes the texts of all text nodes below, in document order, no markup.
    virtual void AsText(std::ostream& os) const;
    virtual bool ShortTagPermitted() const;
    virtual void SetShortTagPermitted(bool permitted);
    virtual bool EndTagPermitted() const;
    virtual bool OptionalClosingPermitted() const;
    // Writes the element as HTML/XML text: start tag with the set attributes in
    // name order (a double quote in a value as "&quot;"), a line feed before a
    // first child that is no text, the children, the end tag; a short tag ends
    // with " />" and a line feed. The line feeds are left out where a read
    // would keep them as text (inside an element that keeps text but not
    // whitespace, after a short tag whose parent keeps either), so that a
    // printed tree reads back and prints again as the same bytes.
    virtual void print(std::ostream& os) const;
    // Whether print writes a line feed after the node where it now stands:
    // after a short tag that keeps no text, unless its parent keeps text or
    // whitespace (declarations and comments likewise). The reader asks, so
    // that it reads no such line feed back as a blank.
    virtual bool EndsItsLine() const;
    // Sets one attribute from text shaped name='value' or name="value". Never
    // throws: a text too short or a value the attribute rejects marks the
    // element ("error catched while assigning attritutes") and sets nothing.
    virtual std::string const& operator<<(std::string const& text);
    // True when the attribute exists, has an object and prints exactly value.
    virtual bool IdentAttribute(std::string name, std::string value);
    virtual bool ContainsAttribute(std::string const& name);
    // Appends the child (null is ignored and returns null); the element owns it.
    virtual TQXMLComplexElement* PushBackChildElement(TQXMLComplexElement* child);
    // Sets one attribute from the reader's parse node of an attribute
    // definition; source is the text the node's positions refer to. Throws
    // TQException for an unexpected child node or an empty name; a typed
    // attribute's conversion errors pass. A valueless attribute whose name is
    // already registered gets the empty text.
    virtual void SetAttribute(std::string& source, TQDTDElementStruct& node);
    virtual bool IsXMLText();
    virtual std::string& GetTypeName();
    // Pre-order search by type name; depth -1 is unlimited, 0 this element
    // only, n this element and n levels below. A null child throws TQException
    // "Nullelement". Appends to and returns the list.
    virtual ElementList& FindObjects(std::string type, ElementList& found, int depth);
    // Pre-order search of the whole subtree by attribute text (IdentAttribute).
    virtual ElementList& FindObjects(std::string name, std::string value, ElementList& found);
    // Pre-order search of the whole subtree by attribute presence.
    virtual ElementList& FindObjects(ElementList& found, std::string name);
    // The first element (pre-order, this one included) whose attribute prints
    // exactly value; null when none.
    virtual TQXMLComplexElement* FindObject(std::string name, std::string value);
    // The first child that is no "procinst" or "comment" (nor "texti" when
    // skipText); null when none.
    virtual TQXMLComplexElement* FirstElement(bool skipText);
    // Appends the direct children to the list.
    virtual void GetChilds(ElementList& list);
    // Puts newElement in place of the first element below whose attribute
    // prints value (direct children first, then inside each child in order)
    // and deletes that element; without a match appends newElement. Either way
    // newElement gets the attribute. Null changes nothing and returns false;
    // returns whether an element was replaced.
    virtual bool ReplaceElement(TQXMLComplexElement* newElement, std::string name,
                                std::string value);
    // Wraps the direct child old in newElement, which takes old's place;
    // false (nothing changed) when old is no direct child or newElement null.
    virtual bool ExchangeElement(TQXMLComplexElement* old, TQXMLComplexElement* newElement);
    // Deletes every child.
    virtual void RemoveSubelements();
    // Deletes the first direct child whose attribute prints value.
    virtual void RemoveSubelement(std::string name, std::string value);
    // JavaScript that appends a copy of this element to the page's body.
    virtual std::string AsJavaScriptAdd();

    // Inserts at the front; null is ignored and returns null.
    TQXMLComplexElement* PushFrontChildElement(TQXMLComplexElement* child);
    TQXMLComplexElement* operator<<(TQXMLComplexElement* child);
    TQXMLComplexElement* operator+=(TQXMLComplexElement* child);
    // Wraps this element in wrapper, in its parent's list; returns wrapper.
    // Throws TQException "missing parent." or "structure incorrect.".
    TQXMLComplexElement* operator-=(TQXMLComplexElement* wrapper);
    // Moves every child of source (not this element) to the end of this one.
    void PickUpElements(TQXMLComplexElement* source);
    // Takes the child out of the list without deleting it (the caller owns it
    // then) and clears its parent; an unknown child changes nothing.
    void DetachChild(TQXMLComplexElement* child);

    // The attribute's printed text; "" for a null entry, def when absent.
    std::string GetAttributeText(std::string name, std::string def);
    // Registers the object (null allowed) and takes ownership; a name that is
    // already registered throws int 2 and the object stays the caller's.
    bool ReplaceAttributeContent(std::string name, TQXMLComplexAttribute2* attribute);
    // Registers a proxy to a member attribute; int 2 when the name exists.
    bool ReplaceAttributeContent(std::string name, TQXMLComplexAttribute2& member);
    // Assigns the text to the attribute (a typed one parses it and may throw);
    // an absent name or a null entry gets a TQXMLGenericAttribute.
    bool ReplaceAttributeContent(std::string name, std::string text);
    // Appends text to the attribute's current text and stores the result.
    void MergeAttributeContent(std::string name, std::string text);
    // Removes and deletes the entry (a proxy only); false when absent.
    bool RemoveAttribute(std::string name);

    void MarkError(std::string text);
    void SetWidgetManager(TQWidgetManager_base* manager) { widgetManager = manager; }
    // Throws TQException "can't initialize from nullptr" for null.
    void _incheck(TQXMLComplexElement* element);

    std::string typeName;
    bool shortTag = false;
    bool keepsWhitespace = false;
    bool keepsText = false;
    bool endTagForbidden = false;
    bool optionalClosing = false;
    std::map<std::string, TQXMLComplexAttribute2*> attributes;
    std::deque<TQXMLComplexElement*> children;
    TQXMLComplexElement* parent = nullptr;
    bool errorMark = false;
    std::string errorText;
    TQWidgetManager_base* widgetManager = nullptr;

protected:
    // Whether the parent keeps text or whitespace, where the text nodes around
    // a node hold the layout and a line feed of its own would read back as text.
    bool ParentKeepsLayout() const {
        return parent != nullptr && (parent->keepsText || parent->keepsWhitespace);
    }

private:
    // Deletes the children front to back without allocating.
    void DeleteChildren() noexcept;
    bool ReplaceBelow(TQXMLComplexElement* newElement, std::string const& name,
                      std::string const& value);
};
