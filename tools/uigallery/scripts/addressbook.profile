# The address-book gallery runs' profile: one default store with contacts of several numbers and
# a distribution list.
store Personal Folders | default
folder Inbox | inbox
folder Contacts | contacts
folder Contacts/Business | contacts
contact Contacts | Anna Berg | email=anna.berg@example.org | mobile=+49 170 1234567 | home=+49 30 1234567
contact Contacts | Bo Carlsson | business=+46 8 7654321 | business2=+46 8 7654322 | car=+46 70 1112223
contact Contacts | Cecilia Dahl | mobile=+47 900 11 222 | home2=+47 22 33 44 55
contact Contacts | David Ek (E-mail) | email=david.ek@example.org
distlist Contacts | Family | members=Anna Berg;Cecilia Dahl
contact Contacts/Business | Erik Fors | business=+358 9 123 4567 | mobile=+358 40 765 4321
