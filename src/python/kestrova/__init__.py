"""Support package of the kestrova_community module."""
