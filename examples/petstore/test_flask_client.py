"""The pet store through Flask's test client (recorded with host localhost)."""

import uuid
import xml.etree.ElementTree as ET

import pytest

from petstore_app import API_KEY


@pytest.mark.parametrize("query, names", [
    ("", ["Rex", "Tom", "Nemo"]),
    ("?limit=2", ["Rex", "Tom"]),
    ("?tag=cat", ["Tom"]),
    ("?tag=bird&limit=5", []),
])
def test_list_pets(client, query, names):
    response = client.get(f"/api/pets{query}")
    assert response.status_code == 200
    assert [pet["name"] for pet in response.get_json()] == names


def test_list_pets_echoes_the_request_id(client):
    request_id = str(uuid.uuid4())
    response = client.get("/api/pets", headers={"X-Request-Id": request_id})
    assert response.headers["X-Request-Id"] == request_id


@pytest.mark.parametrize("limit", ["0", "101", "many"])
def test_list_pets_refuses_a_bad_limit(client, limit):
    response = client.get("/api/pets", query_string={"limit": limit})
    assert response.status_code == 400
    assert response.get_json()["code"] == 400


def test_create_then_show_a_pet(client):
    created = client.post("/api/pets", json={"name": "Bella", "tag": "dog"})
    assert created.status_code == 201
    pet = created.get_json()
    assert client.get(f"/api/pets/{pet['id']}").get_json() == pet


@pytest.mark.parametrize("body", [{}, {"name": ""}, {"name": 7}])
def test_create_refuses_a_pet_without_a_name(client, body):
    assert client.post("/api/pets", json=body).status_code == 422


def test_show_a_pet_as_xml(client):
    response = client.get("/api/pets/2", headers={"Accept": "application/xml"})
    assert response.mimetype == "application/xml"
    assert ET.fromstring(response.data).findtext("name") == "Tom"


def test_show_a_missing_pet(client):
    assert client.get("/api/pets/99").status_code == 404


@pytest.mark.parametrize("key, pet, status", [
    (API_KEY, 1, 204),
    ("wrong-key", 1, 401),
    (API_KEY, 99, 404),
])
def test_delete_a_pet(client, key, pet, status):
    assert client.delete(f"/api/pets/{pet}", headers={"X-Api-Key": key}).status_code == status


@pytest.mark.parametrize("form, status", [
    ({"date": "2026-12-14", "reason": "vaccination", "weight": "4.2"}, 201),
    ({"date": "2026-12-15"}, 201),
    ({"reason": "injury"}, 422),
    ({"date": "14/12/2026"}, 422),
])
def test_book_a_visit(client, form, status):
    response = client.post("/api/pets/3/visits", data=form)
    assert response.status_code == status


def test_book_a_visit_for_a_missing_pet(client):
    assert client.post("/api/pets/99/visits", data={"date": "2026-12-14"}).status_code == 404


def test_inventory(client):
    assert client.get("/api/store/inventory").get_json() == {"dog": 1, "cat": 1, "fish": 1}


def test_requests_outside_the_description_are_listed(client):
    assert client.get("/api/health").status_code == 200          # no such path in openapi.yaml
    assert client.patch("/api/pets/1", json={}).status_code == 405  # no such method there
