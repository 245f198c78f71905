"""Helpers shared by the drivers in tests/zem/."""
