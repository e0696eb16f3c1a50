"""The pet store served over HTTP on 127.0.0.1, called through a requests session."""

import uuid

import pytest

from petstore_app import API_KEY


def test_list_pets(live_server, session):
    response = session.get(f"{live_server}/pets", params={"limit": 10, "tag": "dog"},
                           headers={"X-Request-Id": str(uuid.uuid4())})
    assert response.status_code == 200
    assert [pet["tag"] for pet in response.json()] == ["dog"] * len(response.json())


def test_a_pet_from_birth_to_goodbye(live_server, session):
    created = session.post(f"{live_server}/pets", json={"name": "Polly", "tag": "bird"})
    assert created.status_code == 201
    url = f"{live_server}/pets/{created.json()['id']}"
    assert session.get(url).json()["name"] == "Polly"
    visit = session.post(f"{url}/visits", data={"date": "2026-12-14", "reason": "check-up", "weight": "0.4"})
    assert visit.status_code == 201 and visit.json()["weight"] == 0.4
    assert session.delete(url, headers={"X-Api-Key": API_KEY}).status_code == 204
    assert session.get(url).status_code == 404


@pytest.mark.parametrize("accept, media_type", [
    ("application/json", "application/json"),
    ("application/xml", "application/xml"),
])
def test_show_a_pet(live_server, session, accept, media_type):
    response = session.get(f"{live_server}/pets/1", headers={"Accept": accept})
    assert response.headers["Content-Type"].startswith(media_type)


def test_inventory(live_server, session):
    inventory = session.get(f"{live_server}/store/inventory").json()
    assert all(isinstance(count, int) and count >= 0 for count in inventory.values())
